// Closing the window ends the program whether or not the window has appeared yet: it appears
// only once the page has loaded, and a close that comes before that must not leave a loop
// running for a window that then shows itself.
#include <gtest/gtest.h>

#include <QTimer>

#include "shell/shell.h"
#include "shell/web_view.h"
#include "shell_test_support.h"

namespace {

TEST(ShellClose, ClosingTheWindowEndsTheLoopShownOrNot) {
    for (const bool waitForShown : {false, true}) {
        SCOPED_TRACE(waitForShown ? "closed once shown" : "closed before it appeared");
        fp::shell::ShellOptions options;
        options.title = "close test";
        options.pageRoot = QStringLiteral(TEST_PAGE_DIR);
        fp::shell::Shell shell(std::move(options));

        bool visibleAtClose = false;
        bool closed = false;
        QTimer::singleShot(0, [&] {
            fp::shell::WebView& view = shell.view();
            // The loop's first turn comes before the page can have finished its first load.
            if (waitForShown) waitUntil([&] { return view.isVisible(); });
            visibleAtClose = view.isVisible();
            view.close();
            closed = true;
        });
        // Only a bound for a failing run: a working close ends the loop long before.
        bool boundReached = false;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            boundReached = true;
            shell.quit();
        });
        bound.start(30000);
        shell.run();

        ASSERT_TRUE(closed);
        EXPECT_EQ(visibleAtClose, waitForShown);
        EXPECT_FALSE(boundReached) << "the loop ran on after the window was closed";
    }
}

}  // namespace
