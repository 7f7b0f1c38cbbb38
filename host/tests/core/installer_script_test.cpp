#include "core/installer_script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "core/installer_launcher.h"
#include "core/powershell_encoding.h"
#include "update_test_support.h"

namespace fp {
namespace {

using updatetest::readWholeFile;
using updatetest::runAndWait;
using updatetest::waitForFile;
using updatetest::writeWholeFile;

TEST(PowerShellInstallerScriptTest, TextLineForLine) {
    InstallerScriptValues values;
    values.source = "C:\\Users\\O'Neil\\AppData\\Local\\Temp\\tovrel-auth-update-1\\app.exe";
    values.target = "D:\\发票 工具\\$bin`s\\app.exe";
    values.workDir = "D:\\发票 工具\\$bin`s";
    values.logFile = "C:\\Users\\O'Neil\\AppData\\Local\\Temp\\tovrel-auth-update-1\\update.log";
    values.processId = 31337;

    const std::string expected =
        "$ErrorActionPreference = 'Stop'\n"
        "$source = 'C:\\Users\\O''Neil\\AppData\\Local\\Temp\\tovrel-auth-update-1\\app.exe'\n"
        "$target = 'D:\\发票 工具\\$bin`s\\app.exe'\n"
        "$workDir = 'D:\\发票 工具\\$bin`s'\n"
        "$logFile = 'C:\\Users\\O''Neil\\AppData\\Local\\Temp\\tovrel-auth-update-1\\update.log'\n"
        "try {\n"
        "while (Get-Process -Id 31337 -ErrorAction SilentlyContinue) { Start-Sleep -Milliseconds "
        "200 }\n"
        "Copy-Item -Path $source -Destination $target -Force\n"
        "Start-Process -FilePath $target -WorkingDirectory $workDir\n"
        "Remove-Item -Path $source -Force -ErrorAction SilentlyContinue\n"
        "Add-Content -Path $logFile -Value ('更新成功: ' + (Get-Date -Format 'yyyy-MM-dd "
        "HH:mm:ss'))\n"
        "} catch {\n"
        "Add-Content -Path $logFile -Value ('更新失败: ' + $_.Exception.Message)\n"
        "}\n";
    EXPECT_EQ(buildPowerShellInstallerScript(values), expected);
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

// A new version that records where it was started from and as which path.
const std::string kNewVersion =
    "#!/bin/sh\n"
    "{ pwd; printf '%s\\n' \"$0\"; } > started.tmp && mv started.tmp started.txt\n";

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
        ASSERT_TRUE(writeWholeFile(QString::fromStdString(values.target), "#!/bin/sh\nexit 0\n",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    int runInstaller() { return runAndWait(sh, posixInstallerArguments(values)); }
    QString startedMarker() const { return QDir(appDir).filePath("started.txt"); }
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
        EXPECT_EQ(readWholeFile(QString::fromStdString(values.target)).value_or(""),
                  "#!/bin/sh\nexit 0\n");
    }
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
