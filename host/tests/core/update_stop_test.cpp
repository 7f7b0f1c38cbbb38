// An installation overtaken by the program's end (the user closed the window): the download
// gives up, nothing is installed, nothing is left behind, and the countdown runs where the
// program can wait for it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/update/update_installer.h"
#include "update_test_support.h"

namespace fp {
namespace {

using updatetest::clientOffering;
using updatetest::EventRecorder;
using updatetest::RecordedEvent;
using updatetest::RecordingLauncher;
using updatetest::updateFolders;

class UpdateStopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tempRoot.isValid());
        options.download.tempRoot = tempRoot.path().toStdString();
        options.countdownTick = [] {};
        host = updatetest::recordingHost(recorder, launcher);
        host.stopRequested = [this] { return stop.load(); };
        // The body's first bytes, then nothing until the test lets go (or the service stops).
        vendor::Answer answer = updatetest::packageAnswer(package);
        answer.holds = {{100, [this] { return released.load(); }}};
        ASSERT_TRUE(service.start());
        service.setAnswer("GET", "/packages/slow.exe", answer);
        url = service.baseUrl() + "/packages/slow.exe";
        client = clientOffering(url, vendor::sha256Hex(package));
    }

    // The program starts ending when the first event that matches arrives.
    void stopAt(std::function<bool(const RecordedEvent&)> matches) {
        recorder.setOnEvent([this, matches] {
            const auto events = recorder.events();
            if (!events.empty() && matches(events.back())) stop = true;
        });
    }

    const std::string package = vendor::patternBytes(0, 64 * 1024);
    QTemporaryDir tempRoot;
    EventRecorder recorder;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    UpdateHost host;
    UpdateOptions options;
    std::atomic<bool> stop{false};
    std::atomic<bool> released{false};
    std::string url;
    std::unique_ptr<ServiceClient> client;
    // Destroyed first: the held body reads `released` until the service stops.
    vendor::VendorService service;
};

TEST_F(UpdateStopTest, TheProgramEndingStopsTheInstallationAndLeavesNothing) {
    const struct {
        const char* name;
        std::function<bool(const RecordedEvent&)> stopAt;
        bool release;  // the body arrives whole
        std::string message;
    } cases[] = {
        // A stalled body would otherwise hold the call for the low-speed limit or 30 minutes.
        {"while the body stalls",
         [](const RecordedEvent& e) {
             return e.isProgress() && e.message().find("MB") != std::string::npos;
         },
         false, "下载更新包失败: 程序正在退出"},
        {"after the package was verified",
         [](const RecordedEvent& e) { return e.isProgress() && e.percentage() == 88; }, true,
         "程序正在退出"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        stop = false;
        released = c.release;
        stopAt(c.stopAt);

        const Status status = startAppUpdate(*client, host, url, options);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.message);
        const auto events = recorder.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "app:update:failed");
        EXPECT_TRUE(updateFolders(tempRoot.path()).isEmpty())
            << updateFolders(tempRoot.path()).join(", ").toStdString();
        EXPECT_TRUE(launcher->calls().empty());
        EXPECT_EQ(recorder.quits(), 0);
    }
}

TEST_F(UpdateStopTest, TheCountdownRunsWhereTheProgramCanWaitForIt) {
    released = true;
    std::vector<std::function<void()>> background;
    host.runInBackground = [&background](std::function<void()> work) {
        background.push_back(std::move(work));
    };

    ASSERT_TRUE(startAppUpdate(*client, host, url, options).ok());
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(recorder.quits(), 0);  // handed over, not started on a thread of its own
    background.front()();
    EXPECT_EQ(recorder.quits(), 1);
    EXPECT_EQ(recorder.events().back().message(), "正在重启应用");
    EXPECT_EQ(launcher->calls().size(), 1u);
}

}  // namespace
}  // namespace fp
