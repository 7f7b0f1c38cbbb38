#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/page_scheme.h"
#include "shell/shell.h"
#include "shell/web_view.h"
#include "shell_test_support.h"

using fp::Error;
using fp::shell::Arguments;
using fp::shell::CallResult;
using fp::shell::Json;
using fp::shell::ParamType;

namespace {

class BridgeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registry_ = new fp::shell::OperationRegistry;
        registry_->add({"Echo", {ParamType::Text}, [](const Arguments& args) -> CallResult {
                            ++echoRuns_;
                            return std::optional<Json>(Json{{"echo", args.text(0)}});
                        }});
        registry_->add({"Paths", {ParamType::TextList}, [](const Arguments& args) -> CallResult {
                            return std::optional<Json>(Json(args.textList(0)));
                        }});
        registry_->add(
            {"Nothing", {}, [](const Arguments&) -> CallResult { return std::optional<Json>(); }});
        registry_->add({"Fail", {}, [](const Arguments&) -> CallResult {
                            return Error{"读取文件信息失败: stat /x: no such file or directory"};
                        }});
        // Held until the test lets it go (or a minute passes, so a failing test still ends).
        registry_->add({"Slow", {}, [](const Arguments&) -> CallResult {
                            std::unique_lock<std::mutex> lock(slowMutex_);
                            slowGate_.wait_for(lock, std::chrono::minutes(1),
                                               [] { return slowReleased_; });
                            return std::optional<Json>(Json("slow"));
                        }});
        registry_->add({"Fast", {}, [](const Arguments&) -> CallResult {
                            return std::optional<Json>(Json("fast"));
                        }});

        fp::shell::ShellOptions options;
        options.title = "bridge test";
        options.background = QColor(232, 239, 253);
        options.pageRoot = QStringLiteral(TEST_PAGE_DIR);
        options.operations = registry_;
        shell_ = new fp::shell::Shell(std::move(options));
        shell_->start();
        ASSERT_TRUE(waitUntil([] {
            return evaluate(shell_->page(), "typeof window.record === 'object'") == "true";
        }));
    }

    static QString eval(const QString& script) { return evaluate(shell_->page(), script); }

    static void clearRecord() {
        eval("(record.settled = [], record.events = [], record.drops = [], 0)");
    }

    static void releaseSlow(bool released) {
        {
            std::lock_guard<std::mutex> lock(slowMutex_);
            slowReleased_ = released;
        }
        slowGate_.notify_all();
    }

    static fp::shell::OperationRegistry* registry_;
    static fp::shell::Shell* shell_;
    static std::atomic<int> echoRuns_;
    static std::mutex slowMutex_;
    static std::condition_variable slowGate_;
    static bool slowReleased_;
};

fp::shell::OperationRegistry* BridgeTest::registry_ = nullptr;
fp::shell::Shell* BridgeTest::shell_ = nullptr;
std::atomic<int> BridgeTest::echoRuns_{0};
std::mutex BridgeTest::slowMutex_;
std::condition_variable BridgeTest::slowGate_;
bool BridgeTest::slowReleased_ = false;

TEST_F(BridgeTest, CallsResolveWithJsonOrRejectWithThePlainErrorText) {
    clearRecord();
    eval(
        "settle('echo', fpHost.App.Echo('发票')), settle('paths', fpHost.App.Paths(['/a', ''])),"
        "settle('nothing', fpHost.App.Nothing()), settle('fail', fpHost.App.Fail()), 0");
    ASSERT_TRUE(waitUntil([] { return eval("record.settled.length") == "4"; }));
    const QString settled = eval(
        "record.settled.sort((a, b) => a.label < b.label ? -1 : 1)"
        ".map((s) => [s.label, s.ok, s.value === undefined ? 'undefined' : s.value, s.type || "
        "''])");
    EXPECT_EQ(settled.toStdString(), R"([["echo",true,{"echo":"发票"},""],)"
                                     R"(["fail",false,"undefined","string"],)"
                                     R"(["nothing",true,"undefined",""],)"
                                     R"(["paths",true,["/a",""],""]])");
    EXPECT_EQ(eval("record.settled.find((s) => s.label === 'fail').error").toStdString(),
              R"("读取文件信息失败: stat /x: no such file or directory")");
}

TEST_F(BridgeTest, MismatchedArgumentsAreRefusedBeforeTheOperationRuns) {
    clearRecord();
    const int runsBefore = echoRuns_;
    eval(
        "settle('number', fpHost.App.Echo(5)), settle('missing', fpHost.App.Echo()),"
        "settle('extra', fpHost.App.Echo('a', 'b')), settle('list', fpHost.App.Paths(['a', 3])), "
        "0");
    ASSERT_TRUE(waitUntil([] { return eval("record.settled.length") == "4"; }));
    EXPECT_EQ(eval("record.settled.every((s) => !s.ok && s.type === 'string')"), "true");
    EXPECT_EQ(eval("record.settled.find((s) => s.label === 'number').error").toStdString(),
              R"("调用 Echo 的参数无效: 第 1 个参数应为文本")");
    EXPECT_EQ(echoRuns_, runsBefore);
}

TEST_F(BridgeTest, CallsRunInParallelAndMayFinishOutOfOrder) {
    clearRecord();
    releaseSlow(false);
    // Slow is held until Fast, called after it, has settled in the page.
    eval("settle('slow', fpHost.App.Slow()), settle('fast', fpHost.App.Fast()), 0");
    const bool fastFirst = waitUntil([] { return eval("record.settled.length") == "1"; });
    const QString first = eval("record.settled.map((s) => s.value)");
    releaseSlow(true);
    ASSERT_TRUE(fastFirst) << "Fast waited for Slow";
    EXPECT_EQ(first.toStdString(), R"(["fast"])");
    ASSERT_TRUE(waitUntil([] { return eval("record.settled.length") == "2"; }));
    EXPECT_EQ(eval("record.settled.map((s) => s.value)").toStdString(), R"(["fast","slow"])");
}

TEST_F(BridgeTest, EventsReachEverySubscriberInEmissionOrder) {
    clearRecord();
    std::thread worker([] {
        for (int i = 1; i <= 3; ++i) {
            shell_->emitEvent("app:update:progress",
                              Json{{"phase", "downloading"}, {"percentage", i}});
        }
    });
    worker.join();
    ASSERT_TRUE(waitUntil([] { return eval("record.events.length") == "6"; }));
    EXPECT_EQ(eval("record.events.map(([who, p]) => who + p.percentage).join(' ')").toStdString(),
              R"("a1 b1 a2 b2 a3 b3")");
}

TEST_F(BridgeTest, ADropOfThreeFilesReportsTheirAbsolutePaths) {
    clearRecord();
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (const char* name : {"甲.pdf", "b.png", "c d.jpg"}) {
        urls << QUrl::fromLocalFile(dir.filePath(name));
    }
    urls << QUrl("https://example.com/not-a-file");
    auto* data = new QMimeData;
    data->setUrls(urls);
    fp::shell::WebView& view = shell_->view();
    const QPointF point(120, 80);
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QDropEvent drop(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);

    ASSERT_TRUE(waitUntil([] { return eval("record.drops.length") == "1"; }));
    const QString expected =
        QString(R"([{"x":120,"y":80,"paths":["%1","%2","%3",""]}])")
            .arg(dir.filePath("甲.pdf"), dir.filePath("b.png"), dir.filePath("c d.jpg"));
    EXPECT_EQ(eval("record.drops"), expected);
    EXPECT_EQ(shell_->page().url(), fp::shell::pageUrl());
    delete data;
}

// Counts the times the window is hidden.
class HideCounter : public QObject {
  public:
    int hides = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        return false;
    }
};

TEST_F(BridgeTest, AlwaysOnTopSwitchesWithoutHidingTheWindow) {
    fp::shell::WebView& view = shell_->view();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible() && view.windowHandle(); }));
    QWindow* native = view.windowHandle();
    const WId nativeId = view.winId();
    HideCounter counter;
    view.installEventFilter(&counter);
    native->installEventFilter(&counter);

    // As a drag carrying files enters, leaves, enters again and ends in a drop.
    for (bool onTop : {true, false, true, false}) {
        eval(QString("(fpHost.runtime.WindowSetAlwaysOnTop(%1), 0)").arg(onTop ? "true" : "false"));
        ASSERT_TRUE(waitUntil([&] {
            return native->flags().testFlag(Qt::WindowStaysOnTopHint) == onTop;
        })) << onTop;
        EXPECT_EQ(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        EXPECT_TRUE(view.isVisible());
    }
    EXPECT_EQ(counter.hides, 0);
    EXPECT_EQ(view.windowHandle(), native);
    EXPECT_EQ(view.winId(), nativeId);
    view.removeEventFilter(&counter);
    native->removeEventFilter(&counter);
}

// A refused navigation starts and is stopped; one let through would end failed or loaded.
TEST_F(BridgeTest, NavigationAwayFromTheAppOriginIsRefused) {
    const QUrl elsewhere("http://127.0.0.1:9/elsewhere.html");
    std::optional<QWebEngineLoadingInfo::LoadStatus> ended;
    const auto connection = QObject::connect(
        &shell_->page(), &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& info) {
            if (info.url() == elsewhere &&
                info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
                ended = info.status();
            }
        });
    eval("(location.href = '" + elsewhere.toString() + "', 0)");
    const bool seen = waitUntil([&] { return ended.has_value(); });
    QObject::disconnect(connection);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*ended, QWebEngineLoadingInfo::LoadStoppedStatus);
    EXPECT_EQ(shell_->page().url(), fp::shell::pageUrl());
    EXPECT_EQ(eval("typeof fpHost.App.Echo"), "\"function\"");
}

// Closing the window while calls run: each is told to stop and waited for (its window work
// still served), and calls that come later are refused instead of starting.
TEST(ShellEnding, RunningCallsAreStoppedAndWaitedForAndLaterOnesRefused) {
    fp::shell::OperationRegistry registry;
    fp::shell::Shell* shell = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
    QSize sizeAfterStop;
    registry.add({"UntilStop", {}, [&](const Arguments&) -> CallResult {
                      running = true;
                      while (!shell->stopRequested()) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                      }
                      sizeAfterStop = shell->windowSize();  // waits for the window thread
                      finished = true;
                      return std::optional<Json>();
                  }});
    registry.add(
        {"Fast", {}, [](const Arguments&) -> CallResult { return std::optional<Json>(Json(1)); }});
    fp::shell::ShellOptions options;
    options.title = "ending test";
    options.pageRoot = QStringLiteral(TEST_PAGE_DIR);
    options.operations = &registry;
    fp::shell::Shell ending(std::move(options));
    shell = &ending;

    bool called = false;
    QTimer::singleShot(0, [&] {
        called = waitUntil(
            [&] { return evaluate(ending.page(), "typeof window.record === 'object'") == "true"; });
        evaluate(ending.page(), "(settle('until', fpHost.App.UntilStop()), 0)");
        called = called && waitUntil([&] { return running.load(); });
        ending.quit();
    });
    ending.run();

    ASSERT_TRUE(called);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(sizeAfterStop.isEmpty());
    bool ok = true;
    QString payload;
    QObject::connect(&ending.bridge(), &fp::shell::Bridge::callSettled,
                     [&](const QString&, bool settledOk, const QString& text) {
                         ok = settledOk;
                         payload = text;
                     });
    ending.bridge().call("late", "Fast", "[]");
    EXPECT_FALSE(ok);
    EXPECT_EQ(payload, QString("程序正在退出"));
}

}  // namespace

int main(int argc, char** argv) {
    fp::shell::registerPageScheme();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
