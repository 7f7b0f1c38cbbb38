#include "core/local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>

namespace fp {
namespace {

std::string describe(const char* op, const std::string& path, const QString& why) {
    return std::string(op) + " " + path + ": " + why.toStdString();
}

}  // namespace

Result<std::string> userConfigDir() {
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("AppData");
    if (base.isEmpty()) return wrapError("读取系统配置目录失败", "%AppData% is not defined");
    return base.toStdString();
#else
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!base.isEmpty() && !QDir::isAbsolutePath(base)) {
        return wrapError("读取系统配置目录失败", "path in $XDG_CONFIG_HOME is relative");
    }
    if (base.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            return wrapError("读取系统配置目录失败",
                             "neither $XDG_CONFIG_HOME nor $HOME are defined");
        }
        base = home + "/.config";
    }
    return base.toStdString();
#endif
}

Result<std::string> ensureProgramFolder(const std::string& dirName,
                                        const std::string& createErrorPrefix) {
    auto base = userConfigDir();
    if (!base) return Error{base.error()};
    const QString folder =
        QDir(QString::fromStdString(base.value())).filePath(QString::fromStdString(dirName));
    QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        return wrapError(createErrorPrefix,
                         describe("mkdir", folder.toStdString(), "not a directory"));
    }
    if (!info.exists()) {
        // Parents first so every created level gets 0755 regardless of the umask's defaults.
        if (!QDir().mkpath(folder)) {
            return wrapError(createErrorPrefix,
                             describe("mkdir", folder.toStdString(), "permission denied"));
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    }
    return folder.toStdString();
}

Result<std::string> readWholeFile(const std::string& path, bool* notFound) {
    if (notFound) *notFound = false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (notFound) *notFound = file.error() == QFileDevice::OpenError && !file.exists();
        return Error{describe("open", path, file.errorString())};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Error{describe("read", path, file.errorString())};
    }
    return bytes.toStdString();
}

Status writeFileAtomically(const std::string& path, const std::string& bytes) {
    QSaveFile file(QString::fromStdString(path));
    // QSaveFile refuses to write through to the target when it cannot rename, keeping the old
    // file whole; that is the point of using it.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        return Error{describe("open", path, file.errorString())};
    }
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size())) {
        const QString why = file.errorString();
        file.cancelWriting();
        file.commit();
        return Error{describe("write", path, why)};
    }
    const bool existed = QFileInfo::exists(QString::fromStdString(path));
    if (!file.commit()) {
        return Error{describe("write", path, file.errorString())};
    }
    if (!existed) {
        QFile::setPermissions(QString::fromStdString(path),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    return ok();
}

}  // namespace fp
