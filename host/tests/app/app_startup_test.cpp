#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "core/service/client_config.h"
#include "recording_shell.h"

namespace {

using fp::testing::RecordingShell;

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

// What the program asks of the window at start, by what its folder holds. The sizing and
// placing rules themselves are window_sizing_test's; here they are seen wired to the layout
// file and the window.
TEST_F(AppStartupTest, PlacesTheWindowByTheSavedLayoutOrThePrimaryScreen) {
    const std::vector<fp::shell::Screen> hd = {{1080, true}};
    const struct {
        const char* name;
        const char* saved;  // the layout file's text; none when null
        std::vector<fp::shell::Screen> screens;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing saved", nullptr, hd, {"size 1251x864", "center"}},
        {"nothing saved, the primary screen listed second",
         nullptr,
         {{768, false}, {1440, true}},
         {"size 1668x1152", "center"}},
        {"nothing saved and no screen", nullptr, {}, {}},
        {"a saved layout, off the left edge",
         R"({"x": -8, "y": -8, "width": 1300, "height": 900})",
         hd,
         {"size 1300x900", "move -8,-8"}},
        // Saved on a monitor right of this one, which has since been unplugged.
        {"a layout off every screen",
         R"({"x": 2100, "y": 100, "width": 1300, "height": 900})",
         {{1080, true, QRect(0, 0, 1920, 1040)}},
         {"size 1300x900", "move 310,70"}},
        {"a layout without a size", R"({"x": 5, "y": 6})", hd, {"size 1251x864", "center"}},
        {"a layout that is no JSON", "{\"x\": 5,", hd, {"size 1251x864", "center"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(configHome.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(configHome.filePath("tovrel_auth")));
        if (c.saved) std::ofstream(layoutPath()) << c.saved;
        fp::App app;
        RecordingShell shell;
        shell.screenList = c.screens;
        app.startup(shell);
        EXPECT_EQ(shell.calls, c.expected);
    }
}

TEST_F(AppStartupTest, TheLayoutSavedAtShutdownIsTheOneRestoredAtTheNextStart) {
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

}  // namespace
