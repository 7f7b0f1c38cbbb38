#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/update/installer_script.h"

namespace fp {

// Starts the installer that replaces the executable once the program has quit. Implementations
// return as soon as the installer's process runs and never wait for it; the error is the
// platform's description of the failure (the caller adds its context). Safe to call from any
// thread.
class InstallerLauncher {
  public:
    virtual ~InstallerLauncher() = default;
    virtual Status launch(const InstallerScriptValues& values) = 0;
};

// Windows: "powershell.exe" from the search path with the encoded installer script.
class PowerShellInstallerLauncher : public InstallerLauncher {
  public:
    Status launch(const InstallerScriptValues& values) override;
};

// POSIX: "sh" from the search path with the fixed installer script and the values as
// positional parameters.
class PosixShellInstallerLauncher : public InstallerLauncher {
  public:
    Status launch(const InstallerScriptValues& values) override;
};

// The launcher for the platform the program was built for.
std::shared_ptr<InstallerLauncher> makePlatformInstallerLauncher();

// The absolute path of the program `name` in the first directory of searchPath (the PATH
// format of the platform) that holds it as an executable file. Entries that are empty or
// relative are skipped: they name the current directory, and a program planted there must never
// run in place of the system's.
Result<std::string> findProgramOnSearchPath(const std::string& name, const std::string& searchPath);
// The same with the process's PATH.
Result<std::string> findProgramOnSearchPath(const std::string& name);

// Starts program (an absolute path) with the arguments, each passed as one argument with no
// shell in between, and does not wait for it. It gets the program's environment and working
// directory and the null device for its standard input, output and error.
Status startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace fp
