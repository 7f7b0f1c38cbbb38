#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "core/service/client_config.h"

namespace {

// Records what the host object asks of the window.
class RecordingShell : public fp::shell::ShellContext {
  public:
    std::vector<std::string> calls;
    std::vector<fp::shell::Screen> screenList;
    QSize size{1024, 768};
    QPoint position{0, 0};

    void setWindowSize(int w, int h) override {
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
        size = QSize(std::max(w, 800), std::max(h, 600));  // the window's minimum size
    }
    void setWindowPosition(int x, int y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        position = QPoint(x, y);
    }
    void centerWindow() override { calls.push_back("center"); }
    std::vector<fp::shell::Screen> screens() override { return screenList; }
    QSize windowSize() override { return size; }
    QPoint windowPosition() override { return position; }
    void emitEvent(const std::string&, const nlohmann::ordered_json&) override {}
    fp::Result<fp::shell::PrintOutcome> printDocument(fp::shell::PrintJob) override {
        return fp::shell::PrintOutcome::Cancelled;
    }
    void quit() override {}
    bool stopRequested() override { return false; }
    void runInBackground(std::function<void()> work) override { work(); }
    fp::Dialogs& dialogs() override { std::abort(); }
};

class AppStartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(configHome.isValid());
        setenv("XDG_CONFIG_HOME", configHome.path().toUtf8().constData(), 1);
    }
    std::string layoutPath() const {
        return configHome.filePath("tovrel_auth/window_layout.json").toStdString();
    }
    QTemporaryDir configHome;
};

TEST_F(AppStartupTest, SizesTheWindowFromThePrimaryScreenWhenNoLayoutIsSaved) {
    const struct {
        std::vector<fp::shell::Screen> screens;
        std::vector<std::string> expected;
    } cases[] = {
        {{{1080, true}}, {"size 1251x864", "center"}},
        {{{1440, true}}, {"size 1668x1152", "center"}},
        {{{768, true}}, {"size 889x614", "center"}},
        {{{720, true}}, {"size 834x576", "center"}},  // the window raises it to 834 x 600
        {{{1440, false}, {1080, true}}, {"size 1251x864", "center"}},
        {{{768, false}, {1440, false}}, {"size 889x614", "center"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        fp::App app;
        RecordingShell shell;
        shell.screenList = c.screens;
        app.startup(shell);
        EXPECT_EQ(shell.calls, c.expected);
    }
}

TEST_F(AppStartupTest, RestoresTheSavedLayoutWithoutCentring) {
    {
        fp::App app;
        RecordingShell shell;
        shell.screenList = {{1080, true}};
        app.startup(shell);  // creates the program folder
        shell.size = QSize(1300, 900);
        shell.position = QPoint(-8, -8);
        app.shutdown(shell);
    }
    std::ifstream in(layoutPath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "{\n  \"x\": -8,\n  \"y\": -8,\n  \"width\": 1300,\n  \"height\": 900\n}");

    fp::App app;
    RecordingShell shell;
    shell.screenList = {{1080, true}};
    app.startup(shell);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"size 1300x900", "move -8,-8"}));
}

TEST_F(AppStartupTest, BringsAWindowSavedOffEveryScreenOntoThePrimaryScreen) {
    fp::App first;
    RecordingShell shell;
    first.startup(shell);  // creates the program folder
    // Saved on a monitor right of this one, which has since been unplugged.
    std::ofstream(layoutPath()) << R"({"x": 2100, "y": 100, "width": 1300, "height": 900})";
    fp::App app;
    RecordingShell next;
    next.screenList = {{1080, true, QRect(0, 0, 1920, 1040)}};
    app.startup(next);
    EXPECT_EQ(next.calls, (std::vector<std::string>{"size 1300x900", "move 310,70"}));
}

TEST_F(AppStartupTest, IgnoresALayoutWithoutASize) {
    fp::App first;
    RecordingShell shell;
    first.startup(shell);
    std::ofstream(layoutPath()) << R"({"x": 5, "y": 6})";
    fp::App app;
    RecordingShell next;
    next.screenList = {{1080, true}};
    app.startup(next);
    EXPECT_EQ(next.calls, (std::vector<std::string>{"size 1251x864", "center"}));
}

}  // namespace
