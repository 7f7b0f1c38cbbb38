#include "shell/instance_channel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <iostream>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace fp::shell {
namespace {

constexpr int kConnectMs = 3000;
// A busy window answers late; a start waits this long before it gives up.
constexpr int kAnswerMs = 15000;
// A hand-over is a list of paths; anything larger is not one.
constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;
const QByteArray kTaken = "taken\n";

// True when the process at the other end of the socket runs as this user. Where the platform
// cannot tell, the socket's own access rights are what keeps others out.
bool peerIsThisUser(const QLocalSocket& socket) {
#ifdef Q_OS_LINUX
    struct ucred peer = {};
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                     &length) != 0) {
        return false;
    }
    return peer.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

QByteArray message(const QStringList& paths) {
    return QJsonDocument(QJsonObject{{"paths", QJsonArray::fromStringList(paths)}})
               .toJson(QJsonDocument::Compact) +
           "\n";
}

// The paths of one message, or nothing when it is not one.
std::optional<QStringList> pathsOf(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject() || !document.object().value("paths").isArray()) return std::nullopt;
    QStringList paths;
    for (const auto& value : document.object().value("paths").toArray()) {
        if (!value.isString()) return std::nullopt;
        paths << value.toString();
    }
    return paths;
}

enum class Reached { Nobody, Taken, NoAnswer };

Reached handOver(const QString& name, const QStringList& paths) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectMs)) return Reached::Nobody;
    if (!peerIsThisUser(socket)) {
        std::cerr << "忽略不属于当前用户的程序实例: " << name.toStdString() << std::endl;
        return Reached::Nobody;
    }
    // From here on a program of this user listens: it is never replaced, however slow it is.
    socket.write(message(paths));
    if (!socket.waitForBytesWritten(kAnswerMs)) return Reached::NoAnswer;
    while (socket.bytesAvailable() < kTaken.size()) {
        if (!socket.waitForReadyRead(kAnswerMs)) return Reached::NoAnswer;
    }
    return socket.read(kTaken.size()) == kTaken ? Reached::Taken : Reached::NoAnswer;
}

}  // namespace

QString InstanceChannel::defaultName() {
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return QDir(runtime).filePath(QStringLiteral("tovrel-invoice-print.socket"));
    }
#ifdef Q_OS_UNIX
    return QStringLiteral("tovrel-invoice-print-%1").arg(::getuid());
#else
    return QStringLiteral("tovrel-invoice-print-") + qEnvironmentVariable("USERNAME");
#endif
}

InstanceChannel::Outcome InstanceChannel::start(const QString& name, const QStringList& paths,
                                                std::function<void(const QStringList&)> onPaths) {
    // Two starts at once: one makes the socket while the other waits, then hands over to it.
    const QString lockName = QFileInfo(name).isAbsolute()
                                 ? name + QStringLiteral(".lock")
                                 : QDir::temp().filePath(name + QStringLiteral(".lock"));
    QLockFile lock(lockName);
    lock.tryLock(kConnectMs);
    switch (handOver(name, paths)) {
        case Reached::Taken:
            return Outcome::HandedOver;
        case Reached::NoAnswer:
            return Outcome::NoAnswer;
        case Reached::Nobody:
            break;
    }

    onPaths_ = std::move(onPaths);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered: what lies under the name is left by a start that has ended.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        std::cerr << "无法接收后续启动传来的文件: " << server_->errorString().toStdString()
                  << std::endl;
        return Outcome::Alone;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return Outcome::Listening;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
        return;
    }
    const auto paths = pathsOf(socket->readLine(kMaxMessageBytes).trimmed());
    if (!paths) {
        socket->abort();
        return;
    }
    socket->write(kTaken);
    socket->flush();
    socket->disconnectFromServer();
    onPaths_(*paths);
}

}  // namespace fp::shell
