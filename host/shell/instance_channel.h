#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace fp::shell {

// How a later start of the program reaches the one already running: a local socket private to
// the user. The first start listens; a later one sends the paths it was given (perhaps none)
// and ends. Each side checks that the other runs as the same user.
class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    enum class Outcome {
        HandedOver,  // another start took the paths: this one ends
        NoAnswer,    // another start listens but did not answer in time: this one ends too
        Listening,   // this start is the one; later starts reach it
        Alone,       // the socket could not be made: this start runs on its own
    };

    // The socket for this user: in $XDG_RUNTIME_DIR (the user's own folder) when it is set,
    // else in the temporary folder under a name with the user's id, open to the user only.
    static QString defaultName();

    // Hands the paths to a running start, or else listens under the name; `onPaths` then gets,
    // on the window thread, the paths of every later start. Needs a QCoreApplication.
    Outcome start(const QString& name, const QStringList& paths,
                  std::function<void(const QStringList&)> onPaths);

  private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> onPaths_;
};

}  // namespace fp::shell
