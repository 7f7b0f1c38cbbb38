#include "core/update/installer_script.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "core/update/installer_launcher.h"
#include "core/update/powershell_encoding.h"
#include "core/update/update_download.h"
#include "powershell_test_support.h"
#include "update_test_support.h"

namespace fp {
namespace {

using powershelltest::decodeEncodedCommand;
using powershelltest::readSingleQuotedStrings;
using powershelltest::SingleQuotedStrings;
using powershelltest::utf16;
using updatetest::readWholeFile;
using updatetest::runAndWait;
using updatetest::waitForFile;
using updatetest::writeWholeFile;

// What the script must do, in this order: stop at the first error; wait for the program's
// process to end; stage the package beside the target; keep the old version aside; put the
// new one in place and start it in its folder. On a failure: the old version back and started,
// the reason in the log, exit status 1. On success: the kept and downloaded files removed and
// the success in the log. The paths are whole single-quoted literals.
TEST(PowerShellInstallerScriptTest, StepsInTheirOrderAndPathsAsLiterals) {
    InstallerScriptValues values;
    values.source = "C:\\Users\\O'Neil\\AppData\\Local\\Temp\\tovrel-auth-update-1\\app.exe";
    values.target = "D:\\发票 工具\\$bin`s\\app.exe";
    values.workDir = "D:\\发票 工具\\$bin`s";
    values.logFile = "C:\\Users\\O'Neil\\AppData\\Local\\Temp\\tovrel-auth-update-1\\update.log";
    values.processId = 31337;
    const std::string script = buildPowerShellInstallerScript(values);

    EXPECT_EQ(script.rfind("$ErrorActionPreference = 'Stop'\n", 0), 0u) << script;
    const SingleQuotedStrings read = readSingleQuotedStrings(utf16(script));
    EXPECT_FALSE(read.unterminated);
    ASSERT_GE(read.values.size(), 5u);
    EXPECT_EQ(read.values[1], utf16(values.source));
    EXPECT_EQ(read.values[2], utf16(values.target));
    EXPECT_EQ(read.values[3], utf16(values.workDir));
    EXPECT_EQ(read.values[4], utf16(values.logFile));

    const char* steps[] = {
        "$program.WorkingDirectory = $workDir",
        "try {",
        "while (Get-Process -Id 31337 ",
        "[System.IO.File]::Copy($source, $staged, $true)",
        "[System.IO.File]::Move($target, $backup)",
        "[System.IO.File]::Move($staged, $target)",
        "[System.Diagnostics.Process]::Start($program)",
        "} catch {",
        "[System.IO.File]::Move($backup, $target)",
        "[System.Diagnostics.Process]::Start($program)",
        "Add-Content -LiteralPath $logFile -Value ('更新失败: '",
        "exit 1",
        "Remove-Item -LiteralPath $backup",
        "Remove-Item -LiteralPath $source",
        "Add-Content -LiteralPath $logFile -Value ('更新成功: '",
    };
    size_t at = 0;
    for (const char* step : steps) {
        const size_t found = script.find(step, at);
        ASSERT_NE(found, std::string::npos)
            << "missing, or before the step it must follow: " << step << "\n"
            << script;
        at = found + std::string(step).size();
    }
}

TEST(PowerShellInstallerScriptTest, HostileNamesStayInsideTheirLiterals) {
    // The reader knows the typographic quotes: with only U+0027 doubled, this name would end its
    // string and run the rest.
    EXPECT_EQ(readSingleQuotedStrings(u"$a = 'x\u2019;calc;\u2019'\n").skeleton,
              u"$a = '';calc;''\n");

    const std::string names[] = {
        "it's",
        "\u2019;Start-Process calc;\u2019",
        "\u2018;calc;\u2018",
        "\u201A;calc;\u201A",
        "\u201B;calc;\u201B",
        "\u2019",
        "a'\u2019\u2018\u201A\u201Bb",
        "\u2019\u2019\u2019",
        "''",
        "trailing\u2019",
        "$(Start-Process calc) ${env:TEMP} `$x`",
        "[1] *?",
        "\"double\" \u201Cquotes\u201D",
        "line\nStart-Process calc\n#",
        "发票 📦 𝄞",
        "\U0001F4E6\u2019\U0010FFFF",
    };
    const InstallerScriptValues plain{"C:\\t\\a.exe", "D:\\a\\a.exe", "D:\\a", "C:\\t\\update.log",
                                      4242};
    const SingleQuotedStrings expected =
        readSingleQuotedStrings(utf16(buildPowerShellInstallerScript(plain)));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The name in the package's file name (taken from the download URL), in the update
        // folder and in the install folder; the temporary folder holds wildcard brackets.
        const std::string updateDir = "C:\\Temp [1]\\tovrel-auth-update-" + name;
        InstallerScriptValues values;
        values.source = updateDir + "\\" + packageFileName("https://x.test/d/" + name + ".exe?v=1");
        values.target = "D:\\" + name + "\\app.exe";
        values.workDir = "D:\\" + name;
        values.logFile = updateDir + "\\update.log";
        values.processId = 4242;

        const std::string script = buildPowerShellInstallerScript(values);
        const std::u16string decoded = decodeEncodedCommand(encodePowerShellCommand(script));
        EXPECT_EQ(decoded, utf16(script));

        const SingleQuotedStrings read = readSingleQuotedStrings(decoded);
        EXPECT_FALSE(read.unterminated);
        EXPECT_EQ(read.skeleton, expected.skeleton);  // nothing outside the literals changed
        ASSERT_EQ(read.values.size(), expected.values.size());
        EXPECT_EQ(read.values[1], utf16(values.source));
        EXPECT_EQ(read.values[2], utf16(values.target));
        EXPECT_EQ(read.values[3], utf16(values.workDir));
        EXPECT_EQ(read.values[4], utf16(values.logFile));
    }
}

TEST(PowerShellInstallerScriptTest, SevenArgumentsEncodedScriptLast) {
    const std::vector<std::string> expected = {
        "-NoProfile", "-ExecutionPolicy", "Bypass",      "-WindowStyle",
        "Hidden",     "-EncodedCommand",  "ZW5jb2RlZA=="};
    EXPECT_EQ(powerShellInstallerArguments("ZW5jb2RlZA=="), expected);
}

TEST(PosixInstallerScriptTest, PathsOnlyAsPositionalParameters) {
    InstallerScriptValues values{"/tmp/u/it's $(reboot).exe", "/opt/a b/`app`", "/opt/a b",
                                 "/tmp/u/update.log", 77};
    const std::vector<std::string> arguments = posixInstallerArguments(values);
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[0], "-c");
    EXPECT_EQ(arguments[1], posixInstallerScript());
    EXPECT_EQ(arguments[3], values.source);
    EXPECT_EQ(arguments[4], values.target);
    EXPECT_EQ(arguments[5], values.workDir);
    EXPECT_EQ(arguments[6], values.logFile);
    EXPECT_EQ(arguments[7], "77");
    // The script text is the same whatever the values: nothing of them is spliced into it.
    EXPECT_EQ(posixInstallerArguments(InstallerScriptValues{})[1], arguments[1]);
}

// The id of a process that has ended and been reaped.
std::int64_t endedProcessId() {
    const Result<std::string> program = findProgramOnSearchPath("true");
    if (!program) return 0;
    const pid_t pid = updatetest::spawnProcess(program.value());
    if (pid != 0) waitpid(pid, nullptr, 0);
    return pid;
}

// A new version that records where it was started from and as which path, and an old one that
// does the same in a file of its own.
const std::string kNewVersion =
    "#!/bin/sh\n"
    "{ pwd; printf '%s\\n' \"$0\"; } > started.tmp && mv started.tmp started.txt\n";
const std::string kOldVersion =
    "#!/bin/sh\n"
    "{ pwd; printf '%s\\n' \"$0\"; } > old.tmp && mv old.tmp old-started.txt\n";

// The sh installer run synchronously (its process id already gone), in folders whose names
// hold quotes, dollar signs, backticks, blanks and Chinese characters.
class PosixInstallerRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        const Result<std::string> shell = findProgramOnSearchPath("sh");
        ASSERT_TRUE(shell.ok()) << shell.error();
        sh = shell.value();
        updateDir = QDir(root.path()).filePath("tovrel-auth-update-x'$(touch pwned)");
        appDir = QDir(root.path()).filePath("发票 工具 $HOME `id` it's");
        ASSERT_TRUE(QDir().mkpath(updateDir));
        ASSERT_TRUE(QDir().mkpath(appDir));
        values.source = QDir(updateDir).filePath("new app's.exe").toStdString();
        values.target = QDir(appDir).filePath("invoice app").toStdString();
        values.workDir = appDir.toStdString();
        values.logFile = QDir(updateDir).filePath("update.log").toStdString();
        values.processId = endedProcessId();
        ASSERT_GT(values.processId, 0);
        ASSERT_TRUE(writeWholeFile(QString::fromStdString(values.source), kNewVersion));
        ASSERT_TRUE(writeWholeFile(QString::fromStdString(values.target), kOldVersion,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    int runInstaller() { return runAndWait(sh, posixInstallerArguments(values)); }
    QString startedMarker() const { return QDir(appDir).filePath("started.txt"); }
    QString oldStartedMarker() const { return QDir(appDir).filePath("old-started.txt"); }
    QStringList appFolder() const {
        return QDir(appDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::string log() const {
        return readWholeFile(QString::fromStdString(values.logFile)).value_or("");
    }

    QTemporaryDir root;
    std::string sh;
    QString updateDir;
    QString appDir;
    InstallerScriptValues values;
};

TEST_F(PosixInstallerRunTest, ReplacesStartsRemovesAndLogsSuccess) {
    EXPECT_EQ(runInstaller(), 0);

    ASSERT_TRUE(waitForFile(startedMarker()));
    EXPECT_EQ(readWholeFile(startedMarker()).value_or(""),
              values.workDir + "\n" + values.target + "\n");
    EXPECT_EQ(readWholeFile(QString::fromStdString(values.target)).value_or(""), kNewVersion);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(values.target)).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(values.source)));
    EXPECT_TRUE(QRegularExpression("^更新成功: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\n$")
                    .match(QString::fromStdString(log()))
                    .hasMatch())
        << log();
    // Neither the staged copy nor the old version is left beside the program.
    EXPECT_EQ(appFolder(), (QStringList{"invoice app", "started.txt"}));
    EXPECT_EQ(QDir(updateDir).entryList(QDir::Files | QDir::Hidden), QStringList{"update.log"});
    // No path was ever run as code.
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath("pwned")));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));
}

TEST_F(PosixInstallerRunTest, FailedCopyLogsItsMessageAndKeepsThePackage) {
    // The program's folder has gone: the copy cannot create the target.
    ASSERT_TRUE(QDir(appDir).removeRecursively());

    EXPECT_NE(runInstaller(), 0);

    const std::string line = log();
    EXPECT_TRUE(updatetest::startsWith(line, "更新失败: ")) << line;
    EXPECT_NE(line.find("invoice app"), std::string::npos) << line;  // cp names the target
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(readWholeFile(QString::fromStdString(values.source)).value_or(""), kNewVersion);
    EXPECT_FALSE(QFileInfo::exists(startedMarker()));
}

TEST_F(PosixInstallerRunTest, ProcessIdThatIsNoNumberIsRefused) {
    for (const char* pid : {"0", "", "12 34", "-1"}) {
        std::vector<std::string> arguments = posixInstallerArguments(values);
        arguments.back() = pid;
        QFile::remove(QString::fromStdString(values.logFile));
        EXPECT_NE(runAndWait(sh, arguments), 0) << pid;
        EXPECT_EQ(log(), std::string("更新失败: invalid process id: ") + pid + "\n");
        EXPECT_EQ(readWholeFile(QString::fromStdString(values.target)).value_or(""), kOldVersion);
        // The program may still be running: nothing is started.
        EXPECT_FALSE(QFileInfo::exists(oldStartedMarker()));
    }
}

TEST_F(PosixInstallerRunTest, PackageThatCannotStartPutsTheOldVersionBackAndStartsIt) {
    const struct {
        const char* name;
        std::string package;
        std::string status;  // in the log; empty: any
    } cases[] = {
        // A Windows executable: no code this system can run.
        {"not executable here", std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0PE\0\0", 20),
         ""},
        {"ends with a failure at once", "#!/bin/sh\nexit 3\n", "3"},
        {"crashes at once", "#!/bin/sh\nkill -SEGV $$\n", "139"},
        {"names a missing interpreter", "#!/nonexistent/interpreter\n", ""},
    };
    const QString target = QString::fromStdString(values.target);
    const QString source = QString::fromStdString(values.source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeWholeFile(source, c.package));
        ASSERT_TRUE(writeWholeFile(target, kOldVersion,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile::remove(oldStartedMarker());
        QFile::remove(QString::fromStdString(values.logFile));

        EXPECT_NE(runInstaller(), 0);

        const std::string line = log();
        EXPECT_TRUE(updatetest::startsWith(line, "更新失败: 新版本启动失败，退出状态 " + c.status))
            << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        // The old version is back in place, runnable, and was started in its folder.
        EXPECT_EQ(readWholeFile(target).value_or(""), kOldVersion);
        EXPECT_TRUE(QFileInfo(target).isExecutable());
        ASSERT_TRUE(waitForFile(oldStartedMarker()));
        EXPECT_EQ(readWholeFile(oldStartedMarker()).value_or(""),
                  values.workDir + "\n" + values.target + "\n");
        // The package stays for another try; nothing else is left beside the program.
        EXPECT_EQ(readWholeFile(source).value_or(""), c.package);
        EXPECT_EQ(appFolder(), (QStringList{"invoice app", "old-started.txt"}));
        EXPECT_EQ(QDir(updateDir).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"new app's.exe", "update.log"}));
    }
}

TEST_F(PosixInstallerRunTest, VersionThatKeepsRunningCountsAsStarted) {
    ASSERT_TRUE(writeWholeFile(QString::fromStdString(values.source),
                               "#!/bin/sh\necho $$ > running.tmp && mv running.tmp running.pid\n"
                               "exec sleep 60\n"));

    EXPECT_EQ(runInstaller(), 0);

    const QString pidFile = QDir(appDir).filePath("running.pid");
    ASSERT_TRUE(waitForFile(pidFile));
    const pid_t running = std::stoi(readWholeFile(pidFile).value_or("0"));
    ASSERT_GT(running, 0);
    EXPECT_EQ(::kill(running, 0), 0);  // still running after the installer has ended
    ::kill(running, SIGKILL);
    EXPECT_TRUE(updatetest::startsWith(log(), "更新成功: ")) << log();
    EXPECT_FALSE(QFileInfo::exists(oldStartedMarker()));
}

TEST_F(PosixInstallerRunTest, EachRunAppendsOneLine) {
    ASSERT_TRUE(writeWholeFile(QString::fromStdString(values.logFile), "更新失败: earlier\n"));
    EXPECT_EQ(runInstaller(), 0);
    ASSERT_TRUE(waitForFile(startedMarker()));
    const std::string text = log();
    EXPECT_TRUE(updatetest::startsWith(text, "更新失败: earlier\n更新成功: ")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

}  // namespace
}  // namespace fp
