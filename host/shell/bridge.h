#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "shell/operation_registry.h"
#include "shell/workers.h"

namespace fp::shell {

// The one object the page reaches over the web channel. Calls carry an id, the operation name
// and a JSON array of arguments; each accepted call runs on a worker thread of its own and its
// outcome comes back as a queued callSettled signal. Everything else of the host stays out of
// reach. Lives on the window thread; emitEvent and reportDrop are safe to call from any thread.
// The worker threads belong to `workers`: whoever owns it waits for them before the operations'
// objects go away, and once it is stopping calls are refused.
class Bridge : public QObject {
    Q_OBJECT

  public:
    // Created through create() so worker threads can keep it alive until they have answered.
    static std::shared_ptr<Bridge> create(const OperationRegistry& registry,
                                          std::shared_ptr<Workers> workers);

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
    Bridge(const OperationRegistry& registry, std::shared_ptr<Workers> workers);

    const OperationRegistry& registry_;
    std::shared_ptr<Workers> workers_;
    std::weak_ptr<Bridge> self_;
    std::function<void(bool)> alwaysOnTop_;
};

}  // namespace fp::shell
