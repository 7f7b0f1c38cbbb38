/*
 * Carries out an accepted update: checks the URL against the service client's pending offer,
 * downloads and verifies the package, starts the installer and leaves the restart to a background
 * countdown. No event is sent until the offer has passed; after that, a failed installation ends
 * in one failed event from startAppUpdate. The steps report 5, 80, 88 and 98 %, with the
 * download's own progress between the first two. The temporary folder passes from the downloader
 * to this code, which removes it unless the installer starts.
 */
#include "core/update/update_installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "core/common/text.h"
#include "core/service/http_transport.h"
#include "core/service/service_client.h"
#include "core/update/installer_launcher.h"
#include "core/update/update_events.h"

namespace fp {

// Collects and checks the installer's values before launching it, and leaves the removal of
// tempDir after a failure to installWindowsUpdate.
Status launchWindowsUpdateScript(const UpdateHost& host, const std::string& tempDir,
                                 const std::string& packagePath) {
    if (!host.executablePath) return wrapError("获取程序路径失败", "unknown");
    const Result<std::string> executable = host.executablePath();
    if (!executable) return wrapError("获取程序路径失败", executable.error());
    if (executable.value().empty()) return wrapError("解析程序路径失败", "empty path");
    const QFileInfo target(QString::fromStdString(executable.value()));
    const QString targetPath = QDir::cleanPath(target.absoluteFilePath());
    if (QDir::isRelativePath(targetPath)) {
        return wrapError("解析程序路径失败", "cannot make " + executable.value() + " absolute");
    }

    InstallerScriptValues values;
    values.source = packagePath;
    values.target = QDir::toNativeSeparators(targetPath).toStdString();
    values.workDir = QDir::toNativeSeparators(QFileInfo(targetPath).absolutePath()).toStdString();
    // The log lies in the update's own folder, so that folder has to stay once the installer has
    // started.
    values.logFile =
        QDir::toNativeSeparators(QDir(QString::fromStdString(tempDir)).filePath("update.log"))
            .toStdString();
    // Without a host function this process's own id is used, since the installer waits for that
    // process to end.
    values.processId = host.processId ? host.processId() : QCoreApplication::applicationPid();
    // Id 0 names PowerShell's idle process and, for kill(1), the whole process group: the
    // installer would wait forever.
    if (values.processId <= 0) {
        return wrapError("启动更新脚本失败",
                         "invalid process id " + std::to_string(values.processId));
    }

    if (!host.launcher) return wrapError("启动更新脚本失败", "no installer launcher");
    if (Status started = host.launcher->launch(values); !started) {
        return wrapError("启动更新脚本失败", started.error());
    }
    return ok();
}

Status installWindowsUpdate(const UpdateHost& host, const std::string& downloadUrl,
                            const std::string& expectedDigest, const UpdateOptions& options) {
    emitUpdateProgress(host, "download", 5, "正在下载新版本");
    const Result<DownloadedPackage> package =
        downloadWindowsUpdatePackage(host, downloadUrl, expectedDigest, options.download);
    if (!package) return Error{package.error()};

    emitUpdateProgress(host, "install", 88, "正在准备重启并安装");
    const DownloadedPackage& files = package.value();
    // The window was closed meanwhile: the user left, so nothing is installed behind their back.
    if (stopRequested(host)) {
        // The successful download has switched off automatic removal, so the folder must be
        // deleted explicitly here and after a failed launch.
        QDir(QString::fromStdString(files.tempDir)).removeRecursively();
        return Error{kProgramEndingMessage};
    }
    if (Status launched = launchWindowsUpdateScript(host, files.tempDir, files.packagePath);
        !launched) {
        QDir(QString::fromStdString(files.tempDir)).removeRecursively();
        return launched;
    }
    return ok();
}

Status startAppUpdate(ServiceClient& client, const UpdateHost& host, const std::string& downloadUrl,
                      const UpdateOptions& options) {
    const std::string url = trimSpace(downloadUrl);
    if (url.empty()) return Error{"下载地址不能为空"};
    if (!checkUrl(url)) return Error{"下载地址格式不正确"};

    // The pending update is the only source of the URL and the digest: the page merely names
    // which offer it accepts.
    const Result<UpdateInfo> pending = client.offerFor(url);
    // This return and those above send no failed event, because no progress event has gone out
    // yet.
    if (!pending) return Error{pending.error()};
    const std::string& digest = pending.value().SHA256;
    if (digest.empty()) return Error{"更新包校验信息缺失，请重新检查更新"};

    if (Status installed = installWindowsUpdate(host, url, digest, options); !installed) {
        emitUpdateFailed(host, installed.error());
        return installed;
    }
    emitUpdateProgress(host, "complete", 98, "安装程序已启动，正在准备重启应用");
    emitUpdateCompleted(host, "安装程序已启动，应用将在 3 秒后自动重启");
    // The default tick gets host.stopRequested so that an ending program cuts the waits short; a
    // tick given in the options is used as it is.
    startRestartCountdown(
        host, options.countdownTick ? options.countdownTick : oneSecondTick(host.stopRequested));
    return ok();
}

Status startAppUpdate(ServiceClient& client, const UpdateHost& host,
                      const std::string& downloadUrl) {
    return startAppUpdate(client, host, downloadUrl, UpdateOptions{});
}

}  // namespace fp
