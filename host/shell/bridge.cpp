/*
 * Carries page calls to the workers and their outcomes back as signals. The registry checks a call
 * on the calling thread, a worker runs the prepared closure, and the outcome is posted to the
 * bridge's own thread, where callSettled is emitted. Host events and file drops take the same
 * queued route.
 */
#include "shell/bridge.h"

#include <QMetaObject>

namespace fp::shell {

Bridge::Bridge(const OperationRegistry& registry, Workers& workers)
    : registry_(registry), workers_(workers) {}

void Bridge::setAlwaysOnTopHandler(std::function<void(bool)> handler) {
    alwaysOnTop_ = std::move(handler);
}

void Bridge::call(const QString& id, const QString& name, const QString& argumentsJson) {
    auto prepared = registry_.prepare(name.toStdString(), argumentsJson.toStdString());
    if (!prepared) {
        // A refusal settles the call at once, so the page can receive it before this slot has
        // returned.
        emit callSettled(id, false, QString::fromStdString(prepared.error()));
        return;
    }
    // Queued signals name the bridge only as their receiver: one still pending when the bridge
    // goes is discarded with it, and none owns it.
    const Admission admission = workers_.submit([this, id, run = std::move(prepared).value()]() {
        CallResult result = Error{"宿主操作异常结束"};
        try {
            result = run();
        } catch (const std::exception& e) {
            // An exception from the operation becomes an ordinary error, so the page still gets an
            // answer for its id.
            result = Error{std::string("宿主操作异常结束: ") + e.what()};
        }
        bool ok = result.ok();
        QString payload;
        // Success without a value leaves the payload empty, while a JSON null value arrives as the
        // text null.
        if (ok && result.value()) {
            payload = QString::fromStdString(result.value()->dump());
        } else if (!ok) {
            payload = QString::fromStdString(result.error());
        }
        QMetaObject::invokeMethod(
            this, [this, id, ok, payload]() { emit callSettled(id, ok, payload); },
            Qt::QueuedConnection);
    });
    // An accepted call is settled by its task; the other two outcomes are settled here because
    // their task will not run.
    switch (admission) {
        case Admission::Accepted:
            break;
        case Admission::QueueFull:
            emit callSettled(id, false, QString::fromUtf8(kTooManyCalls));
            break;
        case Admission::Stopping:
            emit callSettled(id, false, QString::fromUtf8(kEnding));
            break;
    }
}

void Bridge::setAlwaysOnTop(bool onTop) {
    if (alwaysOnTop_) alwaysOnTop_(onTop);
}

void Bridge::emitEvent(const std::string& name, const Json& payload) {
    const QString eventName = QString::fromStdString(name);
    const QString body = QString::fromStdString(payload.dump());
    QMetaObject::invokeMethod(
        this, [this, eventName, body]() { emit hostEvent(eventName, body); }, Qt::QueuedConnection);
}

void Bridge::reportDrop(int x, int y, const QStringList& paths) {
    QMetaObject::invokeMethod(
        this, [this, x, y, paths]() { emit fileDrop(x, y, paths); }, Qt::QueuedConnection);
}

}  // namespace fp::shell
