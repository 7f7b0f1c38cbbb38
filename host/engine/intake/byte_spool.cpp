#include "engine/intake/byte_spool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fp::engine {

namespace {

constexpr char kFolderPrefix[] = "fp-spool-";

QString baseFolder(const QString& parent) {
    return parent.isEmpty() ? QDir::tempPath() : parent;
}

// Whether a process of this id may still be running; when in doubt, yes.
bool mayBeRunning(qint64 pid) {
#ifdef Q_OS_UNIX
    if (pid <= 0 || pid > 0x7fffffff) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return true;
#endif
}

bool isOurs(const QFileInfo& info) {
#ifdef Q_OS_UNIX
    return info.ownerId() == ::getuid();
#else
    Q_UNUSED(info);
    return true;
#endif
}

}  // namespace

ByteSpool::ByteSpool(QString parent) : parent_(std::move(parent)) {}

void ByteSpool::sweepLeftovers(const QString& parent) {
    static const QRegularExpression name(QStringLiteral("^") + kFolderPrefix +
                                         QStringLiteral("(\\d+)-[^/]+$"));
    const qint64 self = QCoreApplication::applicationPid();
    const QDir base(baseFolder(parent));
    for (const QFileInfo& info :
         base.entryInfoList({QString(kFolderPrefix) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto match = name.match(info.fileName());
        if (!match.hasMatch() || info.isSymLink() || !isOurs(info)) continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (pid == self || mayBeRunning(pid)) continue;
        QDir(info.absoluteFilePath()).removeRecursively();
    }
}

ByteSpool::~ByteSpool() = default;

QString ByteSpool::slotPath(std::uint64_t slot) const {
    return dir_->filePath(QString::number(slot));
}

Result<std::uint64_t> ByteSpool::put(const QByteArray& bytes) {
    std::uint64_t slot = 0;
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_) {
            // QTemporaryDir makes the folder readable by its owner only. The process id in its
            // name lets a later run remove what a crash left behind.
            auto made = std::make_unique<QTemporaryDir>(
                baseFolder(parent_) + "/" + kFolderPrefix +
                QString::number(QCoreApplication::applicationPid()) + "-XXXXXX");
            if (!made->isValid()) return Error{made->errorString().toStdString()};
            dir_ = std::move(made);
        }
        slot = ++next_;
        path = slotPath(slot);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return Error{file.errorString().toStdString()};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const std::string why = file.errorString().toStdString();
        file.close();
        file.remove();
        return Error{why};
    }
    return slot;
}

Result<QByteArray> ByteSpool::get(std::uint64_t slot) const {
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_ || slot == 0 || slot > next_) return Error{"no such slot"};
        path = slotPath(slot);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Error{file.errorString().toStdString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return Error{file.errorString().toStdString()};
    return bytes;
}

void ByteSpool::remove(std::uint64_t slot) {
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_ || slot == 0 || slot > next_) return;
        path = slotPath(slot);
    }
    QFile::remove(path);
}

}  // namespace fp::engine
