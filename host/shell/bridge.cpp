#include "shell/bridge.h"

#include <QMetaObject>

namespace fp::shell {

std::shared_ptr<Bridge> Bridge::create(const OperationRegistry& registry,
                                       std::shared_ptr<Workers> workers) {
    // The last owner may be a worker thread; deleteLater hands destruction to the window thread.
    std::shared_ptr<Bridge> bridge(new Bridge(registry, std::move(workers)),
                                   [](Bridge* b) { b->deleteLater(); });
    bridge->self_ = bridge;
    return bridge;
}

Bridge::Bridge(const OperationRegistry& registry, std::shared_ptr<Workers> workers)
    : registry_(registry), workers_(std::move(workers)) {}

void Bridge::setAlwaysOnTopHandler(std::function<void(bool)> handler) {
    alwaysOnTop_ = std::move(handler);
}

void Bridge::call(const QString& id, const QString& name, const QString& argumentsJson) {
    auto prepared = registry_.prepare(name.toStdString(), argumentsJson.toStdString());
    if (!prepared) {
        emit callSettled(id, false, QString::fromStdString(prepared.error()));
        return;
    }
    std::shared_ptr<Bridge> keepAlive = self_.lock();
    const bool started = workers_->start([keepAlive, id, run = std::move(prepared).value()]() {
        CallResult result = Error{"宿主操作异常结束"};
        try {
            result = run();
        } catch (const std::exception& e) {
            result = Error{std::string("宿主操作异常结束: ") + e.what()};
        }
        bool ok = result.ok();
        QString payload;
        if (ok && result.value()) {
            payload = QString::fromStdString(result.value()->dump());
        } else if (!ok) {
            payload = QString::fromStdString(result.error());
        }
        Bridge* bridge = keepAlive.get();
        QMetaObject::invokeMethod(
            bridge,
            [keepAlive, id, ok, payload]() { emit keepAlive->callSettled(id, ok, payload); },
            Qt::QueuedConnection);
    });
    if (!started) emit callSettled(id, false, QStringLiteral("程序正在退出"));
}

void Bridge::setAlwaysOnTop(bool onTop) {
    if (alwaysOnTop_) alwaysOnTop_(onTop);
}

void Bridge::emitEvent(const std::string& name, const Json& payload) {
    const QString eventName = QString::fromStdString(name);
    const QString body = QString::fromStdString(payload.dump());
    std::shared_ptr<Bridge> keepAlive = self_.lock();
    QMetaObject::invokeMethod(
        this, [keepAlive, eventName, body]() { emit keepAlive->hostEvent(eventName, body); },
        Qt::QueuedConnection);
}

void Bridge::reportDrop(int x, int y, const QStringList& paths) {
    std::shared_ptr<Bridge> keepAlive = self_.lock();
    QMetaObject::invokeMethod(
        this, [keepAlive, x, y, paths]() { emit keepAlive->fileDrop(x, y, paths); },
        Qt::QueuedConnection);
}

}  // namespace fp::shell
