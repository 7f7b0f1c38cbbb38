#include "core/installer_script.h"

#include "core/powershell_encoding.h"

namespace fp {

std::string buildPowerShellInstallerScript(const InstallerScriptValues& values) {
    const auto literal = [](const std::string& path) {
        return "'" + escapePowerShellSingleQuoted(path) + "'";
    };
    std::string script;
    script += "$ErrorActionPreference = 'Stop'\n";
    script += "$source = " + literal(values.source) + "\n";
    script += "$target = " + literal(values.target) + "\n";
    script += "$workDir = " + literal(values.workDir) + "\n";
    script += "$logFile = " + literal(values.logFile) + "\n";
    script += "try {\n";
    script += "while (Get-Process -Id " + std::to_string(values.processId) +
              " -ErrorAction SilentlyContinue) { Start-Sleep -Milliseconds 200 }\n";
    script += "Copy-Item -Path $source -Destination $target -Force\n";
    script += "Start-Process -FilePath $target -WorkingDirectory $workDir\n";
    script += "Remove-Item -Path $source -Force -ErrorAction SilentlyContinue\n";
    script +=
        "Add-Content -Path $logFile -Value ('更新成功: ' + (Get-Date -Format 'yyyy-MM-dd "
        "HH:mm:ss'))\n";
    script += "} catch {\n";
    script += "Add-Content -Path $logFile -Value ('更新失败: ' + $_.Exception.Message)\n";
    script += "}\n";
    return script;
}

std::vector<std::string> powerShellInstallerArguments(const std::string& encodedScript) {
    return {"-NoProfile", "-ExecutionPolicy", "Bypass",     "-WindowStyle",
            "Hidden",     "-EncodedCommand",  encodedScript};
}

const std::string& posixInstallerScript() {
    // Every step that fails ends in fail() with the command's own message. "sleep 0.2" is not
    // POSIX but is understood by GNU, BSD and BusyBox sleep; whole seconds are the fallback.
    // The new version is started in its folder with no arguments, in the background so that it
    // outlives this shell, with its standard streams on the null device.
    static const std::string script = R"SH(source=$1
target=$2
workDir=$3
logFile=$4
pid=$5
fail() {
    printf '%s\n' "更新失败: $(printf '%s' "$1" | tr '\n' ' ')" >> "$logFile"
    exit 1
}
case $pid in '' | 0 | *[!0-9]*) fail "invalid process id: $pid" ;; esac
while kill -0 "$pid" 2>/dev/null; do sleep 0.2 2>/dev/null || sleep 1; done
if ! out=$(cp -f -- "$source" "$target" 2>&1); then fail "$out"; fi
if ! out=$(chmod +x -- "$target" 2>&1); then fail "$out"; fi
if ! out=$(cd -- "$workDir" 2>&1); then fail "$out"; fi
if [ ! -f "$target" ] || [ ! -x "$target" ]; then fail "无法启动 $target"; fi
(cd -- "$workDir" && exec "$target" </dev/null >/dev/null 2>&1) &
rm -f -- "$source" 2>/dev/null
printf '%s\n' "更新成功: $(date '+%Y-%m-%d %H:%M:%S')" >> "$logFile"
)SH";
    return script;
}

std::vector<std::string> posixInstallerArguments(const InstallerScriptValues& values) {
    return {"-c",
            posixInstallerScript(),
            "fp-update-installer",
            values.source,
            values.target,
            values.workDir,
            values.logFile,
            std::to_string(values.processId)};
}

}  // namespace fp
