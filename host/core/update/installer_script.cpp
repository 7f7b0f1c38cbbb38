#include "core/update/installer_script.h"

#include "core/update/powershell_encoding.h"

namespace fp {

std::string buildPowerShellInstallerScript(const InstallerScriptValues& values) {
    const auto literal = [](const std::string& path) {
        return "'" + escapePowerShellSingleQuoted(path) + "'";
    };
    // The same steps as the POSIX script. Paths reach the file system only through .NET calls
    // and -LiteralPath, never through a parameter that reads "[", "]", "*" or "?" as wildcards.
    // A failure before the wait has ended starts nothing: the program may still be running.
    std::string script = "$ErrorActionPreference = 'Stop'\n";
    script += "$source = " + literal(values.source) + "\n";
    script += "$target = " + literal(values.target) + "\n";
    script += "$workDir = " + literal(values.workDir) + "\n";
    script += "$logFile = " + literal(values.logFile) + "\n";
    script += R"PS($staged = $target + '.update-new'
$backup = $target + '.update-old'
$program = New-Object System.Diagnostics.ProcessStartInfo
$program.FileName = $target
$program.WorkingDirectory = $workDir
$program.UseShellExecute = $false
$quit = $false
$replaced = $false
try {
)PS";
    script += "while (Get-Process -Id " + std::to_string(values.processId) +
              " -ErrorAction SilentlyContinue) { Start-Sleep -Milliseconds 200 }\n";
    script += R"PS($quit = $true
[System.IO.File]::Copy($source, $staged, $true)
if ([System.IO.File]::Exists($backup)) { [System.IO.File]::Delete($backup) }
[System.IO.File]::Move($target, $backup)
$replaced = $true
[System.IO.File]::Move($staged, $target)
$started = [System.Diagnostics.Process]::Start($program)
if ($started.WaitForExit(2000) -and $started.ExitCode -ne 0) { throw ('新版本启动失败，退出状态 ' + $started.ExitCode) }
} catch {
$reason = $_.Exception.Message
if ($quit) {
try { if ([System.IO.File]::Exists($staged)) { [System.IO.File]::Delete($staged) } } catch { }
if ($replaced) {
try { if ([System.IO.File]::Exists($target)) { [System.IO.File]::Delete($target) }; [System.IO.File]::Move($backup, $target) } catch { $reason = $reason + '; ' + $_.Exception.Message }
}
try { [void][System.Diagnostics.Process]::Start($program) } catch { }
}
Add-Content -LiteralPath $logFile -Value ('更新失败: ' + ($reason -replace '[\r\n]+', ' '))
exit 1
}
Remove-Item -LiteralPath $backup -Force -ErrorAction SilentlyContinue
Remove-Item -LiteralPath $source -Force -ErrorAction SilentlyContinue
Add-Content -LiteralPath $logFile -Value ('更新成功: ' + (Get-Date -Format 'yyyy-MM-dd HH:mm:ss'))
)PS";
    return script;
}

std::vector<std::string> powerShellInstallerArguments(const std::string& encodedScript) {
    return {"-NoProfile", "-ExecutionPolicy", "Bypass",     "-WindowStyle",
            "Hidden",     "-EncodedCommand",  encodedScript};
}

const std::string& posixInstallerScript() {
    // Every step that fails ends in fail() with the command's own message; once the program has
    // quit, restore() first puts the old version back and starts it, so a failed update never
    // leaves the user without a program. The new version is copied beside the target and
    // renamed over it, so the target is always a whole file; the old one is kept aside (a hard
    // link where the file system allows) until the new one is seen to run.
    //
    // startTarget starts the target in its folder with no arguments, in the background so that
    // it outlives this shell, with its standard streams on the null device. It counts as running
    // when it is still alive after two seconds, or ended by then with status 0. A small shell
    // waits for it and reports an early end through a file beside the log; POSIX wait has no
    // time-out, and a signal to end it could arrive blocked or ignored from the program.
    // "sleep 0.2" is not POSIX but is understood by GNU, BSD and BusyBox sleep; whole seconds
    // are the fallback.
    static const std::string script = R"SH(source=$1
target=$2
workDir=$3
logFile=$4
pid=$5
staged=$target.update-new
backup=$target.update-old
replaced=
fail() {
    printf '%s\n' "更新失败: $(printf '%s' "$1" | tr '\n' ' ')" >> "$logFile"
    exit 1
}
startTarget() {
    : > "$logFile.starting"
    rm -f -- "$logFile.ended"
    ( (cd -- "$workDir" && exec "$target" </dev/null >/dev/null 2>&1)
      status=$?
      if [ -e "$logFile.starting" ]; then echo "$status" > "$logFile.ended"; fi
    ) </dev/null >/dev/null 2>&1 &
    n=0
    while [ ! -s "$logFile.ended" ] && [ "$n" -lt 10 ]; do
        sleep 0.2 2>/dev/null || sleep 1
        n=$((n + 1))
    done
    rm -f -- "$logFile.starting"
    status=$(cat -- "$logFile.ended" 2>/dev/null)
    rm -f -- "$logFile.ended"
    [ -z "$status" ] || [ "$status" -eq 0 ]
}
restore() {
    reason=$1
    rm -f -- "$staged" 2>/dev/null
    if [ -n "$replaced" ]; then
        if ! out=$(mv -f -- "$backup" "$target" 2>&1); then reason="$reason; $out"; fi
    else
        rm -f -- "$backup" 2>/dev/null
    fi
    if [ -f "$target" ] && [ -x "$target" ]; then startTarget; fi
    fail "$reason"
}
case $pid in '' | 0 | *[!0-9]*) fail "invalid process id: $pid" ;; esac
while kill -0 "$pid" 2>/dev/null; do sleep 0.2 2>/dev/null || sleep 1; done
if ! out=$(cp -f -- "$source" "$staged" 2>&1); then restore "$out"; fi
if ! out=$(chmod +x -- "$staged" 2>&1); then restore "$out"; fi
if ! out=$(cd -- "$workDir" 2>&1); then restore "$out"; fi
if ! out=$({ ln -f -- "$target" "$backup" 2>/dev/null || cp -p -- "$target" "$backup"; } 2>&1); then restore "$out"; fi
if ! out=$(mv -f -- "$staged" "$target" 2>&1); then restore "$out"; fi
replaced=1
if ! startTarget; then restore "新版本启动失败，退出状态 $status"; fi
rm -f -- "$backup" "$source" 2>/dev/null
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
