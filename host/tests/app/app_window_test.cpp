/*
 * Drives the real application window through one start and one close, with a temporary folder as
 * its configuration home. A layout file is written first, then the window is built from it, and a
 * callback queued for the event loop records what it sees, moves the window and quits. The checks
 * run after the loop has ended, on the recorded values and the saved file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../shell/shell_test_support.h"
#include "app/app.h"
#include "app/window_options.h"
#include "shell/page_scheme.h"
#include "shell/shell.h"
#include "shell/web_view.h"

namespace {

std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real window with the embedded page: a remembered layout brings the window back exactly
// there, and closing saves where it is then.
TEST(AppWindow, RestoresTheRememberedLayoutAndSavesItOnClose) {
    QTemporaryDir configHome;
    ASSERT_TRUE(configHome.isValid());
    // Set before the App and window options exist, so that start-up finds the prepared layout.
    setenv("XDG_CONFIG_HOME", configHome.path().toUtf8().constData(), 1);
    QDir(configHome.path()).mkpath("tovrel_auth");
    const QString layoutFile = configHome.filePath("tovrel_auth/window_layout.json");
    std::ofstream(layoutFile.toStdString())
        << R"({"x": -8, "y": -8, "width": 1300, "height": 900})";

    fp::App app;
    fp::shell::OperationRegistry operations;
    app.registerOperations(operations);
    fp::shell::Shell shell(fp::makeWindowOptions(app, operations));

    QSize restoredSize;
    QPoint restoredPosition;
    QString title;
    bool pageReady = false;
    // Must be queued before run(), which blocks; the quit() at its end lets run() return.
    QTimer::singleShot(0, [&] {
        fp::shell::WebView& view = shell.view();
        title = view.windowTitle();
        // Start-up sets the size, then the position, from its own thread.
        waitUntil([&] {
            return view.isVisible() && view.size() == QSize(1300, 900) &&
                   view.pos() == QPoint(-8, -8);
        });
        // Copied now, because the resize and move below change both.
        restoredSize = view.size();
        restoredPosition = view.pos();
        pageReady = waitUntil([&] {
            // The script yields the type name once the frame element exists, and false before
            // that; the text comes back with its quotes.
            return evaluate(shell.page(),
                            "document.querySelector('.app-frame') !== null && "
                            "typeof window.fpHost.App.OpenInvoiceFiles") == "\"function\"";
        });
        view.resize(700, 500);  // below the minimum: raised to 800 x 600
        view.move(40, 30);
        shell.quit();
    });
    shell.run();

    EXPECT_EQ(title, QString("Tovrel发票打印助手 26.6.1"));
    EXPECT_EQ(restoredSize, QSize(1300, 900));
    EXPECT_EQ(restoredPosition, QPoint(-8, -8));
    EXPECT_TRUE(pageReady);
    EXPECT_EQ(readFile(layoutFile),
              "{\n  \"x\": 40,\n  \"y\": 30,\n  \"width\": 800,\n  \"height\": 600\n}");
}

}  // namespace

int main(int argc, char** argv) {
    fp::shell::registerPageScheme();
    QApplication application(argc, argv);
    // Registers the resource explicitly, as Qt requires when it is linked from a static library.
    Q_INIT_RESOURCE(frontend);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
