#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QVariant>
#include <QWebEnginePage>
#include <functional>

// Spins the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs a script in the page and returns its (JSON-serialisable) value as JSON text.
inline QString evaluate(QWebEnginePage& page, const QString& script) {
    QString result;
    bool done = false;
    page.runJavaScript(QStringLiteral("JSON.stringify((function(){ return (%1); })())").arg(script),
                       [&](const QVariant& value) {
                           result = value.toString();
                           done = true;
                       });
    waitUntil([&] { return done; });
    return result;
}
