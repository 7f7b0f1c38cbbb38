#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "shell/operation_registry.h"
#include "shell/workers.h"

namespace fp::shell {

// The user's texts for a call that is refused before it runs.
inline constexpr const char* kTooManyCalls = "操作过多，请稍后再试";
inline constexpr const char* kEnding = "程序正在退出";

// The one object the page reaches over the web channel. Calls carry an id, the operation name
// and a JSON array of arguments; each accepted call waits for one of the bounded `workers` and
// its outcome comes back as a queued callSettled signal. Everything else of the host stays out
// of reach. Lives on the window thread; emitEvent and reportDrop are safe to call from any
// thread. Its owner joins `workers` before destroying it on the window thread, so no worker and
// no queued signal outlives it.
class Bridge : public QObject {
    Q_OBJECT

  public:
    Bridge(const OperationRegistry& registry, Workers& workers);

    std::vector<std::string> operationNames() const { return registry_.names(); }
    void setAlwaysOnTopHandler(std::function<void(bool)> handler);

    void emitEvent(const std::string& name, const Json& payload);
    void reportDrop(int x, int y, const QStringList& paths);

  public slots:
    void call(const QString& id, const QString& name, const QString& argumentsJson);
    void setAlwaysOnTop(bool onTop);

  signals:
    // payload: the result's JSON text ("" for none) when ok, else the error text.
    void callSettled(const QString& id, bool ok, const QString& payload);
    void hostEvent(const QString& name, const QString& payloadJson);
    void fileDrop(int x, int y, const QStringList& paths);

  private:
    const OperationRegistry& registry_;
    Workers& workers_;
    std::function<void(bool)> alwaysOnTop_;
};

}  // namespace fp::shell
