/*
 * Tests the app update from its entry call down to the script that replaces the executable.
 * StartAppUpdateTest runs startAppUpdate against a local package service with a recorder and a
 * fake launcher, so it can compare the exact events, launches and leftover folders. Smaller tests
 * take single steps by themselves: building the launch values, the restart countdown and the
 * program lookup on the search path. UpdateEndToEndTest uses the platform's real launcher on a
 * running script and judges the outcome by the files left on disk. In both fixtures the service
 * must be started before a package is offered, and tests of a successful start wait for the quit
 * call before they read results.
 */
#include "core/update/update_installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/service/service_client.h"
#include "core/update/installer_launcher.h"
#include "core/update/restart_countdown.h"
#include "update_test_support.h"

namespace fp {
namespace {

using namespace std::chrono_literals;
using updatetest::clientOffering;
using updatetest::EventRecorder;
using updatetest::readWholeFile;
using updatetest::RecordedEvent;
using updatetest::RecordingLauncher;
using updatetest::startsWith;
using updatetest::updateFolders;
using vendor::sha256Hex;

// startAppUpdate with a recording launcher, the package on the vendor stand-in and a temporary
// root of its own; the countdown does not wait.
class StartAppUpdateTest : public ::testing::Test {
  protected:
    // The service has to be running before offerPackage, because the URL it returns belongs to
    // that running service. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(tempRoot.isValid());
        options.download.tempRoot = tempRoot.path().toStdString();
        // Counts instead of waiting, so a full countdown costs no time. The counter is atomic
        // because a test may read it from a different thread than the one that ticks.
        options.countdownTick = [this] { ++ticks; };
        host = updatetest::recordingHost(recorder, launcher);
        ASSERT_TRUE(service.start());
        url = updatetest::offerPackage(service, "app-99.exe", package);
    }

    // Passes host and options as they are at this moment, so a test can change a callback or a
    // time limit after SetUp and still have it take effect.
    Status start(ServiceClient& client, const std::string& given) {
        return startAppUpdate(client, host, given, options);
    }

    // On failure the names of the folders left behind are printed, which tells which attempt did
    // not tidy up.
    void expectNoUpdateFolder() {
        EXPECT_TRUE(updateFolders(tempRoot.path()).isEmpty())
            << updateFolders(tempRoot.path()).join(", ").toStdString();
    }

    // The call failed with message after the first event, which was reported exactly once.
    void expectOneFailedEvent(const Status& status, const std::string& message) {
        // An ASSERT in a helper leaves only the helper, not the calling test. These two guard the
        // reads of error(), front() and back() below.
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), message);
        const std::vector<RecordedEvent> events = recorder.events();
        ASSERT_FALSE(events.empty());
        // Comparing the dumped text also fixes the order of the keys, since ordered_json keeps
        // them as inserted.
        EXPECT_EQ(events.front().payload.dump(),
                  R"({"phase":"download","percentage":5,"message":"正在下载新版本"})");
        int failed = 0;
        // The comparison adds 1 for a match and 0 otherwise. Counting over the whole list catches
        // a failure reported at two levels, which a look at the last event alone would miss.
        for (const RecordedEvent& event : events) failed += event.name == "app:update:failed";
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(events.back().name, "app:update:failed");
        // Built and dumped as JSON rather than pasted into a string, so that quotes or backslashes
        // in a message are escaped the same way on both sides.
        const nlohmann::ordered_json payload = {{"message", message}};
        EXPECT_EQ(events.back().payload.dump(), payload.dump());
        // A failed update must leave the application running.
        EXPECT_EQ(recorder.quits(), 0);
    }

    // 153600 bytes, so the download has a middle in which progress can be reported and a transfer
    // can stall.
    const std::string package = vendor::patternBytes(0, 150 * 1024);
    QTemporaryDir tempRoot;
    // Declared before host, whose callbacks use it, so it is destroyed after them.
    EventRecorder recorder;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    UpdateHost host;
    UpdateOptions options;
    std::atomic<int> ticks{0};
    vendor::VendorService service;
    std::string url;  // the offered package
};

TEST_F(StartAppUpdateTest, RefusalsBeforeTheFirstEventSendNothing) {
    // Each row breaks one rule and satisfies the checks that could hide it. The bad port, for
    // instance, is also the remembered URL, so a mismatch cannot be the reason for its refusal.
    // The blanks row ends in the UTF-8 bytes of U+3000, the ideographic space, so trimming has to
    // cover more than ASCII.
    const struct {
        const char* name;
        std::string given;
        std::optional<std::string> rememberedUrl;  // none: no update remembered
        std::string rememberedDigest;
        std::string message;
    } cases[] = {
        {"empty", "", url, sha256Hex(package), "下载地址不能为空"},
        {"blanks only", " \t\n\xE3\x80\x80", url, sha256Hex(package), "下载地址不能为空"},
        {"no request target", "packages/app-99.exe", url, sha256Hex(package), "下载地址格式不正确"},
        {"bad port", "http://127.0.0.1:80x/a.exe", "http://127.0.0.1:80x/a.exe", sha256Hex(package),
         "下载地址格式不正确"},
        {"nothing remembered", url, std::nullopt, sha256Hex(package),
         "更新信息已过期，请重新检查更新"},
        {"another URL remembered", url, url + "?v=2", sha256Hex(package),
         "更新信息已变更，请重新检查更新"},
        {"letter case differs", url, service.baseUrl() + "/packages/APP-99.exe", sha256Hex(package),
         "更新信息已变更，请重新检查更新"},
        {"no digest remembered", url, url, "", "更新包校验信息缺失，请重新检查更新"},
    };
    // Recorder and launcher are shared by all rows without being cleared, which works because
    // every row expects them to stay empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A client built directly, without an offer, has no update remembered. That differs from a
        // remembered update with an empty digest, which is the last row.
        std::unique_ptr<ServiceClient> client =
            c.rememberedUrl ? clientOffering(*c.rememberedUrl, c.rememberedDigest)
                            : std::make_unique<ServiceClient>(
                                  ClientConfig{"fp", "http://127.0.0.1:9", "tovrel_auth", "26.6.1"},
                                  HttpClient{});
        const Status status = start(*client, c.given);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.message);
        EXPECT_TRUE(recorder.events().empty());
        EXPECT_TRUE(launcher->calls().empty());
        expectNoUpdateFolder();
    }
}

// Covers the full event order together with two tolerances: letter case in the digest and blanks
// around the URL.
TEST_F(StartAppUpdateTest, SuccessSendsTheWholeSequenceThenQuits) {
    // The offered digest in upper case, the given URL with blanks around it.
    std::string digest = sha256Hex(package);
    // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
    // stay as they are, so "3fa" becomes "3FA".
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto client = clientOffering(url, digest);

    // The remembered URL has no blanks, so without trimming this call would be refused as a
    // changed update.
    const Status status = start(*client, "\t " + url + " \n");

    ASSERT_TRUE(status.ok()) << status.error();
    // Quit is the last step of the countdown. Events, ticks and launches are read only after it,
    // because the return of start alone does not show that the countdown is over.
    ASSERT_TRUE(recorder.waitForQuit());

    // The installer got the verified package, the running executable and its folder, the log
    // beside the package and this process's id.
    const auto calls = launcher->calls();
    // Must stop the test on a mismatch, since calls[0] is read below.
    ASSERT_EQ(calls.size(), 1u);
    const QStringList folders = updateFolders(tempRoot.path());
    ASSERT_EQ(folders.size(), 1);
    const QString folder = QDir(tempRoot.path()).filePath(folders.front());
    EXPECT_EQ(calls[0].source, QDir(folder).filePath("app-99.exe").toStdString());
    // Reading the file back also shows that the package is still in its folder after a successful
    // start, where the installer needs it.
    EXPECT_EQ(readWholeFile(QString::fromStdString(calls[0].source)), package);
    EXPECT_EQ(calls[0].target, "/opt/invoice/app");
    EXPECT_EQ(calls[0].workDir, "/opt/invoice");
    EXPECT_EQ(calls[0].logFile, QDir(folder).filePath("update.log").toStdString());
    EXPECT_EQ(calls[0].processId, 4242);

    const std::vector<RecordedEvent> events = recorder.events();
    std::vector<std::string> shown;  // the sequence without the download progress
    for (const RecordedEvent& event : events) {
        // How many progress steps arrive depends on how the body is split up in transit, so they
        // are left out of the exact comparison. A step at 40 is dropped, while the opening 5 and
        // the 80 for verification stay.
        if (event.isProgress() && event.phase() == "download" && event.percentage() > 5 &&
            event.percentage() <= 75) {
            continue;
        }
        shown.push_back(event.name + " " + event.payload.dump());
    }
    const std::vector<std::string> expected = {
        R"(app:update:progress {"phase":"download","percentage":5,"message":"正在下载新版本"})",
        R"(app:update:progress {"phase":"download","percentage":80,"message":"下载完成，正在校验更新包"})",
        R"(app:update:progress {"phase":"install","percentage":88,"message":"正在准备重启并安装"})",
        R"(app:update:progress {"phase":"complete","percentage":98,"message":"安装程序已启动，正在准备重启应用"})",
        R"(app:update:completed {"message":"安装程序已启动，应用将在 3 秒后自动重启"})",
        R"(app:update:progress {"phase":"complete","percentage":98,"message":"安装程序已启动，应用将在 3 秒后自动重启"})",
        R"(app:update:progress {"phase":"complete","percentage":98,"message":"安装程序已启动，应用将在 2 秒后自动重启"})",
        R"(app:update:progress {"phase":"complete","percentage":98,"message":"安装程序已启动，应用将在 1 秒后自动重启"})",
        R"(app:update:progress {"phase":"complete","percentage":100,"message":"正在重启应用"})",
    };
    EXPECT_EQ(shown, expected);
    // The download progress sits between the first event and the 80 % one.
    EXPECT_GE(events.size(), expected.size() + 1);
    // With nine expected entries, the check above asks for at least ten events, so at least one
    // real progress step was dropped from the list. It must come directly after the opening event.
    EXPECT_EQ(events[1].phase(), "download");
    EXPECT_GE(events[1].percentage(), 5);
    EXPECT_LE(events[1].percentage(), 75);
    EXPECT_EQ(recorder.quits(), 1);
    EXPECT_EQ(recorder.eventsAtQuit(), events.size());  // quit follows the last event
    // One tick after each of the messages for 3, 2 and 1 seconds.
    EXPECT_EQ(ticks.load(), 3);
}

// Each block fails at a different stage but has to look the same from outside: the opening event,
// one failure with the returned message, no quit and no folder.
TEST_F(StartAppUpdateTest, FailuresAfterTheFirstEventAreReportedOnce) {
    // No answer is registered for this path, so the service replies with 404.
    const std::string missingUrl = service.baseUrl() + "/packages/missing.exe";

    {
        SCOPED_TRACE("digest differs");
        // A well-formed digest of other content, so the comparison itself has to fail and not a
        // check of the digest's form.
        auto client = clientOffering(url, sha256Hex(package + "x"));
        expectOneFailedEvent(start(*client, url), "更新包校验失败，请重新检查更新");
        const auto events = recorder.events();
        ASSERT_GE(events.size(), 2u);
        // The event before the failure is the one for verification, which shows that the download
        // had finished and the digest check was reached.
        EXPECT_EQ(events[events.size() - 2].percentage(), 80);
        expectNoUpdateFolder();
    }
    {
        SCOPED_TRACE("not found");
        // The helper looks at the first event and counts failures over the whole list, so events
        // of the previous block would spoil both.
        recorder.clear();
        auto client = clientOffering(missingUrl, sha256Hex(package));
        expectOneFailedEvent(start(*client, missingUrl), "下载更新包失败，服务返回状态码 404");
        expectNoUpdateFolder();
    }
    {
        SCOPED_TRACE("other scheme remembered");
        recorder.clear();
        // A port that notes connections. The scheme has to be refused before anything is sent, so
        // no connection may reach it.
        updatetest::WatchedPort ftp;
        const std::string ftpUrl = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/app.exe";
        auto client = clientOffering(ftpUrl, sha256Hex(package));
        const Status status = start(*client, ftpUrl);
        ASSERT_FALSE(status.ok());
        EXPECT_TRUE(startsWith(status.error(), "下载更新包失败: ")) << status.error();
        // Only the prefix of the message is fixed here. Passing the returned error back in checks
        // that the event carries the same full text.
        expectOneFailedEvent(status, status.error());
        EXPECT_FALSE(ftp.connected());
        expectNoUpdateFolder();
    }
    // Covers all three blocks, as the launcher is not reset between them.
    EXPECT_TRUE(launcher->calls().empty());
}

TEST_F(StartAppUpdateTest, StalledDownloadFailsAndCanBeStartedAgain) {
    // The body stops after a few bytes and the connection stays open; released only for the
    // second try.
    auto stalled = std::make_shared<std::atomic<bool>>(true);
    // The same answer as a normal package, apart from the hold set next. The flag is atomic and
    // shared because the service reads it while the test changes it, and the stored callback keeps
    // its own reference.
    vendor::Answer answer = updatetest::packageAnswer(package);
    answer.holds = {{100, [stalled] { return !*stalled; }}};
    service.setAnswer("GET", "/packages/stalling.exe", answer);
    const std::string stallingUrl = service.baseUrl() + "/packages/stalling.exe";
    auto client = clientOffering(stallingUrl, sha256Hex(package));
    // Shortens the stall limit so the test fails the transfer after about a second. It has to be
    // set before start, which hands the options over.
    options.download.lowSpeedTime = 1s;

    const Status status = start(*client, stallingUrl);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(startsWith(status.error(), "下载更新包失败: ")) << status.error();
    // The prefix is common to several transfer failures. This part shows that it was the speed
    // limit that ended the download and not, say, a closed connection.
    EXPECT_NE(status.error().find("too slow"), std::string::npos) << status.error();
    expectOneFailedEvent(status, status.error());
    expectNoUpdateFolder();
    EXPECT_TRUE(launcher->calls().empty());

    *stalled = false;
    recorder.clear();
    // Uses the same client and URL as the failed try, so the failure must neither use up the
    // remembered update nor leave a running-update state behind.
    const Status retried = start(*client, stallingUrl);
    ASSERT_TRUE(retried.ok()) << retried.error();
    ASSERT_TRUE(recorder.waitForQuit());
    // One launch in total, because the stalled attempt ended before the installer step.
    EXPECT_EQ(launcher->calls().size(), 1u);
}

// The latest failure a start can report in this fixture: the package is already downloaded and
// verified, so a complete folder has to be removed again.
TEST_F(StartAppUpdateTest, InstallerThatCannotStartRemovesTheFolderAndCanBeRetried) {
    auto client = clientOffering(url, sha256Hex(package));
    launcher->failure = "no shell";

    expectOneFailedEvent(start(*client, url), "启动更新脚本失败: no shell");
    const auto events = recorder.events();
    ASSERT_GE(events.size(), 2u);
    // The last progress stays at 88. The "complete" phase and the completed event may be sent only
    // once the launcher has succeeded.
    EXPECT_EQ(events[events.size() - 2].payload.dump(),
              R"({"phase":"install","percentage":88,"message":"正在准备重启并安装"})");
    expectNoUpdateFolder();

    // The remembered update is only read: the same URL works again without a new check.
    launcher->failure.reset();
    const Status retried = start(*client, url);
    ASSERT_TRUE(retried.ok()) << retried.error();
    ASSERT_TRUE(recorder.waitForQuit());
    // Exactly one folder, the one of the second try, so the first one was removed and not reused.
    EXPECT_EQ(updateFolders(tempRoot.path()).size(), 1);
}

TEST_F(StartAppUpdateTest, ExecutablePathThatCannotBeFound) {
    auto client = clientOffering(url, sha256Hex(package));
    // Replaced after SetUp, so everything before the lookup of the path works normally and only
    // that lookup fails.
    host.executablePath = []() -> Result<std::string> { return Error{"no /proc"}; };

    expectOneFailedEvent(start(*client, url), "获取程序路径失败: no /proc");
    EXPECT_TRUE(launcher->calls().empty());
    expectNoUpdateFolder();
}

// The recording launcher starts nothing, so the paths need not exist and only the derived values
// count. "bin/../bin/app" must become the current folder plus "bin/app", with the ".." resolved as
// well, and the log must lie in the given update folder.
TEST(LaunchUpdateScriptTest, RelativeExecutablePathIsMadeAbsolute) {
    EventRecorder recorder;
    auto launcher = std::make_shared<RecordingLauncher>();
    UpdateHost host = updatetest::recordingHost(recorder, launcher, "bin/../bin/app", 99);

    const Status status = launchWindowsUpdateScript(host, "/tmp/tovrel-auth-update-a", "/tmp/p");

    ASSERT_TRUE(status.ok()) << status.error();
    const auto calls = launcher->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, QDir::current().filePath("bin/app").toStdString());
    EXPECT_EQ(calls[0].workDir, QDir::current().filePath("bin").toStdString());
    EXPECT_EQ(calls[0].source, "/tmp/p");
    EXPECT_EQ(calls[0].logFile, "/tmp/tovrel-auth-update-a/update.log");
    EXPECT_EQ(calls[0].processId, 99);
}

// An empty path must be an error. Resolved like a relative one, it would name the current folder
// as the file to replace.
TEST(LaunchUpdateScriptTest, EmptyExecutablePathCannotBeResolved) {
    EventRecorder recorder;
    auto launcher = std::make_shared<RecordingLauncher>();
    UpdateHost host = updatetest::recordingHost(recorder, launcher, "");
    const Status status = launchWindowsUpdateScript(host, "/tmp/x", "/tmp/x/app.exe");
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(startsWith(status.error(), "解析程序路径失败: ")) << status.error();
    EXPECT_TRUE(launcher->calls().empty());
}

TEST(LaunchUpdateScriptTest, ProcessIdThatCannotBeWaitedFor) {
    // Neither value names a single process: kill takes 0 as the caller's own process group and -1
    // as every process it may signal. The refusal has to come before the launcher is called.
    for (std::int64_t pid : {0, -1}) {
        EventRecorder recorder;
        auto launcher = std::make_shared<RecordingLauncher>();
        UpdateHost host = updatetest::recordingHost(recorder, launcher, "/opt/app", pid);
        const Status status = launchWindowsUpdateScript(host, "/tmp/x", "/tmp/x/app.exe");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "启动更新脚本失败: invalid process id " + std::to_string(pid));
        EXPECT_TRUE(launcher->calls().empty());
    }
}

// Messages, ticks and quit go into one log, so their order relative to each other is checked and
// not just their number. Each tick must follow its message, otherwise the user would see a number
// after its second had passed.
TEST(RestartCountdownTest, ThreeTicksThenRestartThenQuit) {
    std::vector<std::string> log;
    UpdateHost host;
    // Only the two callbacks the countdown uses are set. The log needs no lock because it is
    // compared as soon as the call returns.
    host.emitEvent = [&log](const std::string& name, const nlohmann::ordered_json& payload) {
        log.push_back(name + " " + payload.dump());
    };
    host.quit = [&log] { log.push_back("quit"); };

    runRestartCountdown(host, [&log] { log.push_back("tick"); });

    const std::vector<std::string> expected = {
        R"(app:update:progress {"phase":"complete","percentage":98,"message":"安装程序已启动，应用将在 3 秒后自动重启"})",
        "tick",
        R"(app:update:progress {"phase":"complete","percentage":98,"message":"安装程序已启动，应用将在 2 秒后自动重启"})",
        "tick",
        R"(app:update:progress {"phase":"complete","percentage":98,"message":"安装程序已启动，应用将在 1 秒后自动重启"})",
        "tick",
        R"(app:update:progress {"phase":"complete","percentage":100,"message":"正在重启应用"})",
        "quit",
    };
    EXPECT_EQ(log, expected);
}

// Changes the working directory for the life of the object.
class ScopedWorkingDirectory {
  public:
    // The old folder is saved in the initializer, before the body changes it. The working
    // directory belongs to the whole process, so no other thread should rely on relative paths
    // meanwhile.
    explicit ScopedWorkingDirectory(const QString& path) : saved_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~ScopedWorkingDirectory() { QDir::setCurrent(saved_); }

  private:
    QString saved_;
};

// Executables named prog lie in the current folder and in sub, so an empty result for relative
// entries means that they were skipped and not that nothing was there.
TEST(InstallerLauncherTest, ProgramLookupSkipsTheCurrentDirectory) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    // The last path creates a folder that is itself called prog. Folders normally carry the
    // execute bit, so a lookup that tests only permissions would accept it.
    ASSERT_TRUE(dir.mkpath("sub") && dir.mkpath("plain") && dir.mkpath("exec") &&
                dir.mkpath("asdir/prog"));
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    ASSERT_TRUE(updatetest::writeWholeFile(dir.filePath("prog"), "#!/bin/sh\n", executable));
    ASSERT_TRUE(updatetest::writeWholeFile(dir.filePath("sub/prog"), "#!/bin/sh\n", executable));
    // Written without execute permission, so the lookup has to pass over it and go on to later
    // entries.
    ASSERT_TRUE(updatetest::writeWholeFile(dir.filePath("plain/prog"), "not executable"));
    ASSERT_TRUE(updatetest::writeWholeFile(dir.filePath("exec/prog"), "#!/bin/sh\n", executable));
    // Declared after root, so it is destroyed first and the process has left the temporary folder
    // before that folder is removed.
    ScopedWorkingDirectory cwd(root.path());

    const std::string plain = dir.filePath("plain").toStdString();
    const std::string exec = dir.filePath("exec").toStdString();
    const std::string asDir = dir.filePath("asdir").toStdString();
    // The rows with a result cover order: the fourth reaches exec only after skipping a relative
    // folder and a file that cannot be executed, and the fifth has a match in both folders and
    // must return the first.
    const struct {
        std::string path;
        std::optional<std::string> found;
    } cases[] = {
        {"", std::nullopt},
        {":.:sub:./sub", std::nullopt},  // each names a folder relative to the current one
        {plain + ":" + asDir, std::nullopt},
        {".:" + plain + ":" + exec, dir.filePath("exec/prog").toStdString()},
        {exec + ":" + dir.path().toStdString(), dir.filePath("exec/prog").toStdString()},
    };
    for (const auto& c : cases) {
        const Result<std::string> found = findProgramOnSearchPath("prog", c.path);
        if (c.found) {
            ASSERT_TRUE(found.ok()) << c.path << ": " << found.error();
            EXPECT_EQ(found.value(), *c.found) << c.path;
        } else {
            // The streamed value is evaluated only if the assertion fails, and in that case found
            // does hold a value.
            ASSERT_FALSE(found.ok()) << c.path << ": " << found.value();
            EXPECT_EQ(found.error(), "在搜索路径中找不到程序 prog");
        }
    }
}

TEST(InstallerLauncherTest, PowerShellMissingFromTheSearchPath) {
    // Where the program exists, the launch below would really start it, so the test is skipped
    // there.
    if (findProgramOnSearchPath("powershell.exe").ok()) GTEST_SKIP() << "PowerShell is here";
    PowerShellInstallerLauncher launcher;
    const Status status = launcher.launch(InstallerScriptValues{"/a", "/b", "/", "/c", 1});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "在搜索路径中找不到程序 powershell.exe");
}

// The caller must learn that the program could not be executed, even though a detached process is
// not waited for.
TEST(InstallerLauncherTest, DetachedStartOfAMissingProgramFails) {
    const Status status = startDetachedProcess("/nonexistent/program", {"x"});
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.error().empty());
}

// The processes of this machine (id, parent id, command name, arguments), from /proc.
struct ProcessEntry {
    int pid;
    int parent;
    // The kernel cuts this name to 15 characters, which is enough to recognise "sleep".
    std::string name;
    // Empty for processes without a command line, such as kernel threads.
    std::vector<std::string> arguments;
};

// Reads process after process, so the list is not one exact moment: a process may start or end
// during the walk.
std::vector<ProcessEntry> processes() {
    std::vector<ProcessEntry> all;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        // Skips the entries of /proc that are not processes, such as "self" and "sys".
        if (!number) continue;
        const auto stat = readWholeFile("/proc/" + entry + "/stat");
        const auto cmdline = readWholeFile("/proc/" + entry + "/cmdline");
        if (!stat || !cmdline) continue;  // ended meanwhile
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const size_t open = stat->find('(');
        // Searching from the end finds the bracket that closes the name. In "12 (a) b) S 1" the
        // brackets are at 3 and 8, the name is "a) b", and reading from position 10 skips the
        // state S and takes 1 as the parent.
        const size_t close = stat->rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ProcessEntry process{pid, 0, stat->substr(open + 1, close - open - 1), {}};
        std::sscanf(stat->c_str() + close + 2, "%*c %d", &process.parent);
        // Arguments are separated by zero bytes: "sh\0-c\0" yields "sh" from 0 and "-c" from 3,
        // then stops at 6. Without a final zero byte, end is npos and substr takes the rest.
        for (size_t at = 0; at < cmdline->size();) {
            const size_t end = cmdline->find('\0', at);
            process.arguments.push_back(cmdline->substr(at, end - at));
            at = end == std::string::npos ? cmdline->size() : end + 1;
        }
        all.push_back(std::move(process));
    }
    return all;
}

// True once the installer started for `target` is sleeping in a loop of its own: before the
// replacement that is its wait for the program to end.
bool installerIsSleeping(const std::string& target) {
    // Installer and child are looked up in the same list, so the parent ids need no second walk.
    const std::vector<ProcessEntry> all = processes();
    for (const ProcessEntry& installer : all) {
        const auto& args = installer.arguments;
        // Both texts must be whole arguments. The target tells this test's installer from that of
        // another run on the same machine.
        if (std::find(args.begin(), args.end(), "fp-update-installer") == args.end() ||
            std::find(args.begin(), args.end(), target) == args.end()) {
            continue;
        }
        for (const ProcessEntry& child : all) {
            if (child.parent == installer.pid && child.name == "sleep") return true;
        }
    }
    return false;
}

// The whole road on this machine: a running copy of the program, the package from the vendor
// stand-in, the real sh installer waiting for the process, replacing the executable and starting
// the new version from the same path.
class UpdateEndToEndTest : public ::testing::Test {
  protected:
    // The order matters: the old version must be on disk before it is spawned, the service must
    // run before the offer, and the process id must be known before host is built with it.
    void SetUp() override {
        ASSERT_TRUE(tempRoot.isValid() && appRoot.isValid());
        // Spaces, a variable, backquotes and a single quote in the folder name make any badly
        // quoted use of the path in the installer script show up as a failure.
        appDir = QDir(appRoot.path()).filePath("发票 工具 $HOME `id` it's");
        ASSERT_TRUE(QDir().mkpath(appDir));
        target = QDir(appDir).filePath("invoice app");
        ASSERT_TRUE(markers.isValid());
        // Lies outside the application folder so that the tests can compare that folder's contents
        // exactly. The script below puts this path between single quotes, which would not work
        // with the quote in the application folder's name.
        oldStarted = QDir(markers.path()).filePath("old-started.txt");
        // Runs until killed when started by the test; started by the installer (with no
        // arguments) it records its folder in a place of its own and ends.
        oldVersion =
            "#!/bin/sh\n"
            "[ \"$1\" = running ] && exec sleep 600\n"
            "pwd > '" +
            oldStarted.toStdString() + ".tmp' && mv '" + oldStarted.toStdString() + ".tmp' '" +
            oldStarted.toStdString() + "'\n";
        ASSERT_TRUE(updatetest::writeWholeFile(
            target, oldVersion, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(service.start());
        offer(kNewVersion);

        // With this argument the script replaces itself by sleep through exec, which keeps the
        // process id. Killing that id therefore ends the whole program and leaves no child behind.
        running = updatetest::spawnProcess(target.toStdString(), {"running"});
        ASSERT_GT(running, 0);

        options.download.tempRoot = tempRoot.path().toStdString();
        options.countdownTick = [] {};
        host = updatetest::recordingHost(recorder, makePlatformInstallerLauncher(),
                                         target.toStdString(), running);
        // Plays the part of the application ending. The process is also reaped after the kill,
        // because until then its id would still exist and the installer could go on waiting for
        // it.
        host.quit = [this] {
            // The installer has been seen waiting while the program still runs: its executable
            // must be untouched. One that does not wait is replacing it or starting it by then.
            const auto deadline = std::chrono::steady_clock::now() + updatetest::kPatience;
            while (!installerIsSleeping(target.toStdString()) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            // Must be read before the kill, as the installer is free to replace the file from then
            // on.
            targetAtQuit = readWholeFile(target).value_or("");
            ::kill(running, SIGKILL);
            ::waitpid(running, nullptr, 0);
            // Keeps TearDown from signalling an id that the system may have given to another
            // process by then.
            running = 0;
            // Comes last, so a test woken by waitForQuit finds targetAtQuit filled in and the
            // process gone.
            recorder.quit();
        };
    }

    void TearDown() override {
        // Still set only when quit did not run, for example after a failed start. Otherwise the
        // sleeping process would outlive the test.
        if (running > 0) {
            ::kill(running, SIGKILL);
            ::waitpid(running, nullptr, 0);
        }
    }

    // The package the service serves and the client was told about.
    void offer(const std::string& package) {
        // Kept so a test can compare the package left on disk with the one offered last. A second
        // call replaces the client too, because the digest it remembers belongs to the earlier
        // package.
        served = package;
        url = updatetest::offerPackage(service, "invoice-99", package);
        client = clientOffering(url, sha256Hex(package));
    }

    QString updateFolder() const {
        const QStringList folders = updateFolders(tempRoot.path());
        // Empty for no folder and also for more than one, so callers that assert a non-empty
        // result check for exactly one update.
        return folders.size() == 1 ? QDir(tempRoot.path()).filePath(folders.front()) : QString();
    }

    // Records its working folder and the path it was called by. The file gets its final name only
    // through mv, so a waiting test cannot read it half written. The names are relative, so it
    // appears only where the installer started the program.
    static inline const std::string kNewVersion =
        "#!/bin/sh\n"
        "{ pwd; printf '%s\\n' \"$0\"; } > started.tmp && mv started.tmp started.txt\n";

    QTemporaryDir tempRoot;
    QTemporaryDir appRoot;
    QTemporaryDir markers;
    QString appDir;
    QString target;
    QString oldStarted;
    std::string oldVersion;
    std::string served;
    vendor::VendorService service;
    std::string url;
    std::unique_ptr<ServiceClient> client;
    pid_t running = 0;
    EventRecorder recorder;
    UpdateHost host;
    UpdateOptions options;
    std::string targetAtQuit;
};

TEST_F(UpdateEndToEndTest, ReplacesTheExecutableAndStartsTheNewVersion) {
    const Status status = startAppUpdate(*client, host, url, options);
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_TRUE(recorder.waitForQuit());
    // Shows that the installer left the file alone for as long as the program was running.
    EXPECT_EQ(targetAtQuit, oldVersion);

    const QString started = QDir(appDir).filePath("started.txt");
    // The installer and the new version run on their own after quit, so their files have to be
    // waited for.
    ASSERT_TRUE(updatetest::waitForFile(started));
    EXPECT_EQ(readWholeFile(started).value_or(""),
              appDir.toStdString() + "\n" + target.toStdString() + "\n");
    EXPECT_EQ(readWholeFile(target), kNewVersion);
    EXPECT_TRUE(QFileInfo(target).isExecutable());

    const QString folder = updateFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString log = QDir(folder).filePath("update.log");
    ASSERT_TRUE(updatetest::waitForFile(log));
    // The anchors and the single line break make this the entire log: one success line with a time
    // and nothing before or after it.
    EXPECT_TRUE(QRegularExpression("^更新成功: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\n$")
                    .match(QString::fromStdString(readWholeFile(log).value_or("")))
                    .hasMatch())
        << readWholeFile(log).value_or("");
    // The package is gone; the folder stays behind with the log.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"update.log"});
    // The old version writes this marker when started without arguments, so its absence shows that
    // the installer did not fall back to it.
    EXPECT_FALSE(QFileInfo::exists(oldStarted));
}

// The package is built with an explicit length of 20 because it contains zero bytes. Without the
// length the string would end at the first of them, after three bytes.
TEST_F(UpdateEndToEndTest, PackageThatCannotRunLeavesTheOldVersionRunning) {
    // A Windows executable offered to this system: downloaded and verified, but it cannot run.
    offer(std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0PE\0\0", 20));

    const Status status = startAppUpdate(*client, host, url, options);
    // The start succeeds because the installer was launched. What goes wrong later is written only
    // to the log, as the application has quit by then.
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_TRUE(recorder.waitForQuit());

    const QString folder = updateFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString log = QDir(folder).filePath("update.log");
    ASSERT_TRUE(updatetest::waitForFile(log));
    const std::string line = readWholeFile(log).value_or("");
    // Only the text before the exit status is fixed, since that number depends on how the shell
    // reports a file it cannot run.
    EXPECT_TRUE(startsWith(line, "更新失败: 新版本启动失败，退出状态 ")) << line;
    // The old version is back and was started again in its folder.
    ASSERT_TRUE(updatetest::waitForFile(oldStarted));
    EXPECT_EQ(readWholeFile(oldStarted).value_or(""), appDir.toStdString() + "\n");
    EXPECT_EQ(readWholeFile(target), oldVersion);
    EXPECT_TRUE(QFileInfo(target).isExecutable());
    // Only the executable may remain, so the failed version and any copy made for going back are
    // gone.
    EXPECT_EQ(QDir(appDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"invoice app"});
    // The package is kept beside the log.
    EXPECT_EQ(readWholeFile(QDir(folder).filePath("invoice-99")), served);
}

// Makes a file unchangeable even for root (the immutable attribute) for the life of the object.
class ImmutableFile {
  public:
    // The result is kept instead of thrown, since setting the attribute needs privileges and a
    // file system that supports it. Callers must ask ok() before relying on it.
    explicit ImmutableFile(const QString& path) : path_(path.toStdString()) { ok_ = setFlag(true); }
    ~ImmutableFile() {
        // Without this the file could not be deleted, and the temporary folder around it would
        // stay behind.
        if (ok_) setFlag(false);
    }
    bool ok() const { return ok_; }

  private:
    bool setFlag(bool on) {
        // Read access is enough for the flag calls, and opening for writing would fail once the
        // attribute is set.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // Reads, changes and writes back, so the file's other attributes survive. Flags of
            // 0x40 become 0x50 when switched on and 0x40 again when switched off.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    bool ok_ = false;
};

// The old program has already ended when the replacement fails, so the installer has to start it
// again, or the user would be left with nothing running.
TEST_F(UpdateEndToEndTest, ExecutableThatCannotBeReplacedIsLoggedAndStartedAgain) {
    // Not writable: without write permission for an ordinary user; root ignores permission
    // bits, so for root the file is made immutable.
    std::unique_ptr<ImmutableFile> immutable;
    if (::geteuid() == 0) {
        immutable = std::make_unique<ImmutableFile>(target);
        if (!immutable->ok()) GTEST_SKIP() << "cannot make a file unchangeable here";
    } else {
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner));
        // The folder is locked as well, because replacing a file by renaming another over it needs
        // write permission on the folder and not on the file.
        ASSERT_TRUE(QFile::setPermissions(appDir, QFile::ReadOwner | QFile::ExeOwner));
    }

    const Status status = startAppUpdate(*client, host, url, options);
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_TRUE(recorder.waitForQuit());
    const auto events = recorder.events();
    ASSERT_FALSE(events.empty());
    // The application reports a normal restart, as the failure happens only after it has quit.
    EXPECT_EQ(events.back().message(), "正在重启应用");

    const QString folder = updateFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString log = QDir(folder).filePath("update.log");
    ASSERT_TRUE(updatetest::waitForFile(log));
    const std::string line = readWholeFile(log).value_or("");
    EXPECT_TRUE(startsWith(line, "更新失败: ")) << line;
    // Error output of several lines must not spill into the log, so exactly one line break is
    // allowed.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;

    // The old version was started again.
    ASSERT_TRUE(updatetest::waitForFile(oldStarted));
    EXPECT_EQ(readWholeFile(oldStarted).value_or(""), appDir.toStdString() + "\n");

    // Both locks are lifted before the test ends so that the temporary folder can be deleted. For
    // root the permissions were not changed, and setting them again does no harm.
    immutable.reset();
    QFile::setPermissions(appDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readWholeFile(target), oldVersion);
    EXPECT_EQ(QDir(appDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"invoice app"});
    EXPECT_EQ(readWholeFile(QDir(folder).filePath("invoice-99")), kNewVersion);  // kept
}

}  // namespace
}  // namespace fp
