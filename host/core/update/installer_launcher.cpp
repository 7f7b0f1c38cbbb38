/*
 * Finds a command interpreter on the search path and starts it, detached, with the installer
 * script. The build platform decides which launcher the factory returns. Each launcher first
 * resolves an absolute path, giving up with the lookup's error if there is none, and then hands
 * path and arguments to the shared start function. PATH is read anew at every launch.
 */
#include "core/update/installer_launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "core/update/powershell_encoding.h"

namespace fp {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string notFound(const std::string& name) {
    return "在搜索路径中找不到程序 " + name;
}

}  // namespace

Result<std::string> findProgramOnSearchPath(const std::string& name,
                                            const std::string& searchPath) {
    const QStringList entries = qs(searchPath).split(QDir::listSeparator(), Qt::KeepEmptyParts);
    for (QString dir : entries) {
#ifdef Q_OS_WIN
        // Quotes must go before the relative-path test, which would otherwise reject the entry:
        // "C:\Tools" with its quotes is 10 characters, and the middle 8 are kept. The length test
        // excludes a lone quote mark, which both starts and ends with one.
        if (dir.size() > 1 && dir.startsWith(u'"') && dir.endsWith(u'"')) {
            dir = dir.mid(1, dir.size() - 2);
        }
#endif
        if (dir.isEmpty() || QDir::isRelativePath(dir)) continue;
        const QFileInfo candidate(QDir(dir).filePath(qs(name)));
        // Directories can carry the executable permission too, so both tests are needed.
        if (candidate.isFile() && candidate.isExecutable()) {
            return QDir::toNativeSeparators(candidate.absoluteFilePath()).toStdString();
        }
    }
    return Error{notFound(name)};
}

Result<std::string> findProgramOnSearchPath(const std::string& name) {
    return findProgramOnSearchPath(name, qEnvironmentVariable("PATH").toStdString());
}

Status startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList args;
    for (const std::string& argument : arguments) args.append(qs(argument));
    QProcess process;
    process.setProgram(qs(program));
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    // No creation flags of our own (Qt would add CREATE_NO_WINDOW): PowerShell hides its
    // console itself through -WindowStyle Hidden. Only the environment block's encoding stays.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        // The mask can only clear flags: the Unicode bit survives if Qt set it, and every other
        // bit is dropped.
        arguments->flags &= 0x00000400u;  // CREATE_UNICODE_ENVIRONMENT
    });
#endif
    // Failure here means the process could not be started; what it does or returns afterwards is
    // not seen.
    if (!process.startDetached()) {
        return Error{process.errorString().toStdString()};
    }
    return ok();
}

Status PowerShellInstallerLauncher::launch(const InstallerScriptValues& values) {
    const std::string encoded = encodePowerShellCommand(buildPowerShellInstallerScript(values));
    // The extension is spelled out because the lookup tries the name exactly as given.
    const Result<std::string> powershell = findProgramOnSearchPath("powershell.exe");
    if (!powershell) return Error{powershell.error()};
    return startDetachedProcess(powershell.value(), powerShellInstallerArguments(encoded));
}

Status PosixShellInstallerLauncher::launch(const InstallerScriptValues& values) {
    const Result<std::string> sh = findProgramOnSearchPath("sh");
    if (!sh) return Error{sh.error()};
    return startDetachedProcess(sh.value(), posixInstallerArguments(values));
}

std::shared_ptr<InstallerLauncher> makePlatformInstallerLauncher() {
#ifdef Q_OS_WIN
    return std::make_shared<PowerShellInstallerLauncher>();
#else
    return std::make_shared<PosixShellInstallerLauncher>();
#endif
}

}  // namespace fp
