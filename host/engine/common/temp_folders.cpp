#include "engine/common/temp_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fp::engine {

namespace {

constexpr char kPrefix[] = "fp-";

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

std::unique_ptr<QTemporaryDir> makeTempFolder(const QString& job, const QString& parent) {
    // QTemporaryDir makes the folder readable by its owner only.
    return std::make_unique<QTemporaryDir>(baseFolder(parent) + "/" + kPrefix + job + "-" +
                                           QString::number(QCoreApplication::applicationPid()) +
                                           "-XXXXXX");
}

void sweepTempLeftovers(const QString& parent) {
    static const QRegularExpression name(QStringLiteral("^") + kPrefix +
                                         QStringLiteral("[a-z]+-(\\d+)-[^/]+$"));
    const qint64 self = QCoreApplication::applicationPid();
    const QDir base(baseFolder(parent));
    for (const QFileInfo& info :
         base.entryInfoList({QString(kPrefix) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto match = name.match(info.fileName());
        if (!match.hasMatch() || info.isSymLink() || !isOurs(info)) continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (pid == self || mayBeRunning(pid)) continue;
        QDir(info.absoluteFilePath()).removeRecursively();
    }
}

}  // namespace fp::engine
