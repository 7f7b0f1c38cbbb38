#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fp {

// What the installer needs: the verified package, the executable it replaces, the folder the
// new version starts in, the log to append to, and the process to wait for.
struct InstallerScriptValues {
    std::string source;
    std::string target;
    std::string workDir;
    std::string logFile;
    std::int64_t processId = 0;
};

// The Windows installer as PowerShell text, one statement per line, each line ending in "\n".
// The paths are embedded as single-quoted literals (every kind of quote doubled), the process id
// as a decimal. Waits for the process; copies the package beside the target ("<target>.update-new")
// and renames it over the target, keeping the old one aside ("<target>.update-old"); starts it
// and logs "更新成功: <time>" when it still runs after two seconds or has ended with status 0.
// When a step after the wait fails, the old version is put back and started, the package is
// kept, and "更新失败: <reason>" is logged.
std::string buildPowerShellInstallerScript(const InstallerScriptValues& values);

// The arguments after "powershell.exe", the encoded script last.
std::vector<std::string> powerShellInstallerArguments(const std::string& encodedScript);

// The installer for POSIX systems, the same steps and log lines as the PowerShell one. The script
// text is fixed: the paths and the process id reach it only as positional parameters ($1..$5), so
// no path is ever parsed as shell code.
const std::string& posixInstallerScript();

// The arguments after "sh": "-c", the script, "$0" and the five values in the order of
// InstallerScriptValues.
std::vector<std::string> posixInstallerArguments(const InstallerScriptValues& values);

}  // namespace fp
