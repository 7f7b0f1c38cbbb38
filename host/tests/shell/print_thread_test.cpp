// Printing through the shell: the dialog on the window thread, the painting on the caller's
// thread, the window answering throughout, and one dialog or print at a time.
#include <gtest/gtest.h>

#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "shell/shell.h"
#include "shell_test_support.h"

using fp::shell::PrintJob;
using fp::shell::PrintOutcome;

namespace {

bool onWindowThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Prints into a PDF file, or cancels as a user closing the dialog would.
class TestPrinter : public fp::shell::PrintHandler {
  public:
    std::atomic<bool> cancel{false};
    std::atomic<bool> choseOnWindowThread{false};
    QString path;

    std::unique_ptr<QPrinter> choosePrinter(QWidget*, const PrintJob&) override {
        choseOnWindowThread = onWindowThread();
        if (cancel) return nullptr;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return printer;
    }
};

// A save dialog that stays open until the test answers it.
class HeldSaveDialog : public fp::Dialogs {
  public:
    std::promise<void> opened;
    std::promise<std::string> answer;
    fp::Result<std::vector<std::string>> openFiles(const fp::OpenFilesRequest&) override {
        return std::vector<std::string>();
    }
    fp::Result<std::string> saveFile(const fp::SaveFileRequest&) override {
        opened.set_value();
        return answer.get_future().get();
    }
};

// What a print job saw, recorded from whichever thread it ran on.
struct Seen {
    std::mutex mu;
    std::vector<std::pair<int, int>> progress;
    int opens = 0;
    bool openedOnWindowThread = false;
    bool drewOnWindowThread = false;
    bool windowAnsweredDuringEveryPage = true;
    std::atomic<bool> drawerGoneOnWindowThread{false};
};

// Lets the drawing's owner be seen: its last copy goes on the thread that owned it.
struct DrawerOwner {
    Seen* seen;
    ~DrawerOwner() { seen->drawerGoneOnWindowThread = onWindowThread(); }
};

// Pages that take their time: each waits until the window thread has run a call posted while
// the page is drawn, which it only can if the drawing is elsewhere (a bounded wait, so a
// drawing on the window thread fails the test rather than hanging it).
PrintJob slowJob(int pages, Seen& seen) {
    PrintJob job;
    job.pageCount = pages;
    job.landscape = [](int) { return false; };
    job.open = [&seen]() -> fp::Result<fp::shell::DrawPage> {
        {
            std::lock_guard<std::mutex> lock(seen.mu);
            ++seen.opens;
            seen.openedOnWindowThread = onWindowThread();
        }
        auto owner = std::make_shared<DrawerOwner>(DrawerOwner{&seen});
        return fp::shell::DrawPage([&seen, owner](int, QSize size) {
            auto answered = std::make_shared<std::promise<void>>();
            auto done = answered->get_future();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [answered]() { answered->set_value(); },
                Qt::QueuedConnection);
            const bool served = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            std::lock_guard<std::mutex> lock(seen.mu);
            seen.drewOnWindowThread = seen.drewOnWindowThread || onWindowThread();
            seen.windowAnsweredDuringEveryPage = seen.windowAnsweredDuringEveryPage && served;
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::black);
            return image;
        });
    };
    job.progress = [&seen](int done, int total) {
        std::lock_guard<std::mutex> lock(seen.mu);
        seen.progress.emplace_back(done, total);
    };
    return job;
}

class ShellPrintTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        printer_ = std::make_shared<TestPrinter>();
        dialogs_ = std::make_shared<HeldSaveDialog>();
        fp::shell::ShellOptions options;
        options.title = "print test";
        options.pageRoot = QStringLiteral(TEST_PAGE_DIR);
        options.printer = printer_;
        options.dialogs = dialogs_;
        shell_ = new fp::shell::Shell(std::move(options));
        shell_->start();
    }
    static void TearDownTestSuite() {
        delete shell_;
        shell_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        printer_->path = dir_.filePath("printed.pdf");
        printer_->cancel = false;
    }

    // Prints from a worker thread, as a bridge call does, serving the window meanwhile.
    static fp::Result<PrintOutcome> printFromWorker(PrintJob job) {
        auto result = std::async(std::launch::async, [job = std::move(job)]() mutable {
            return shell_->printDocument(std::move(job));
        });
        EXPECT_TRUE(waitUntil(
            [&]() { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            60000));
        return result.get();
    }

    static int printedPages(const QString& path) {
        QPdfDocument printed;
        if (printed.load(path) != QPdfDocument::Error::None) return -1;
        return printed.pageCount();
    }

    QTemporaryDir dir_;
    static std::shared_ptr<TestPrinter> printer_;
    static std::shared_ptr<HeldSaveDialog> dialogs_;
    static fp::shell::Shell* shell_;
};

std::shared_ptr<TestPrinter> ShellPrintTest::printer_;
std::shared_ptr<HeldSaveDialog> ShellPrintTest::dialogs_;
fp::shell::Shell* ShellPrintTest::shell_ = nullptr;

TEST_F(ShellPrintTest, PagesArePaintedOffTheWindowThreadWhichKeepsAnsweringWithProgressReported) {
    Seen seen;
    const auto outcome = printFromWorker(slowJob(3, seen));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value(), PrintOutcome::Printed);
    EXPECT_TRUE(printer_->choseOnWindowThread) << "the dialog belongs to the window";
    EXPECT_EQ(seen.opens, 1);
    EXPECT_FALSE(seen.openedOnWindowThread);
    EXPECT_FALSE(seen.drewOnWindowThread);
    EXPECT_FALSE(seen.drawerGoneOnWindowThread) << "the painting thread owns the drawing";
    EXPECT_TRUE(seen.windowAnsweredDuringEveryPage);
    const std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(seen.progress, expected);
    EXPECT_EQ(printedPages(printer_->path), 3);
}

TEST_F(ShellPrintTest, ACancelledDialogOpensNothingAndPrintsNothing) {
    printer_->cancel = true;
    Seen seen;
    const auto outcome = printFromWorker(slowJob(2, seen));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value(), PrintOutcome::Cancelled);
    EXPECT_EQ(seen.opens, 0);
    EXPECT_TRUE(seen.progress.empty());
    EXPECT_FALSE(QFile::exists(printer_->path));
}

TEST_F(ShellPrintTest, FailuresComeBackAsTheirText) {
    const struct {
        const char* name;
        bool documentFails;
        bool printerFails;
        const char* expected;
    } cases[] = {
        {"document cannot be drawn", true, false, "打印文档已损坏"},
        {"printer cannot be drawn on", false, true, "无法使用所选打印机"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        PrintJob job = slowJob(2, seen);
        if (c.documentFails) {
            job.open = [text = std::string(c.expected)]() -> fp::Result<fp::shell::DrawPage> {
                return fp::Error{text};
            };
        }
        if (c.printerFails) printer_->path = dir_.filePath("missing/folder/printed.pdf");
        const auto outcome = printFromWorker(std::move(job));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.expected);
    }
}

TEST_F(ShellPrintTest, APrintWaitsForNoOtherDialogOrPrint) {
    // While a save dialog is open, the print dialog does not stack on it.
    auto saving = std::async(std::launch::async,
                             []() { return shell_->dialogs().saveFile(fp::SaveFileRequest{}); });
    dialogs_->opened.get_future().wait();
    Seen unused;
    auto refused = printFromWorker(slowJob(1, unused));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fp::shell::kDialogAlreadyOpen);
    dialogs_->answer.set_value("/saved.pdf");
    EXPECT_EQ(saving.get().value(), "/saved.pdf");

    // While one print paints, a second one is refused at once.
    std::atomic<bool> started{false};
    std::promise<void> finish;
    PrintJob held;
    held.pageCount = 1;
    held.open = [&]() -> fp::Result<fp::shell::DrawPage> {
        started = true;
        finish.get_future().wait();
        return fp::shell::DrawPage([](int, QSize) { return QImage(); });
    };
    auto first =
        std::async(std::launch::async, [&]() { return shell_->printDocument(std::move(held)); });
    ASSERT_TRUE(waitUntil([&]() { return started.load(); }));  // its dialog needs the window
    auto second = printFromWorker(slowJob(1, unused));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "正在打印，请等待当前打印结束");
    finish.set_value();
    ASSERT_TRUE(waitUntil(
        [&]() { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(first.get());
}

// Closing the window while sheets are painted: the print stops at the next sheet instead of
// keeping the program alive until the last one.
TEST(ShellPrintEnding, ClosingTheWindowEndsARunningPrintEarly) {
    QTemporaryDir dir;
    auto printer = std::make_shared<TestPrinter>();
    printer->path = dir.filePath("printed.pdf");
    fp::shell::ShellOptions options;
    options.title = "print ending test";
    options.pageRoot = QStringLiteral(TEST_PAGE_DIR);
    options.printer = printer;
    fp::shell::Shell shell(std::move(options));

    const int pages = 200;
    std::atomic<int> drawn{0};
    std::promise<fp::Result<PrintOutcome>> outcome;
    PrintJob job;
    job.pageCount = pages;
    job.open = [&]() -> fp::Result<fp::shell::DrawPage> {
        return fp::shell::DrawPage([&](int, QSize) {
            ++drawn;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return QImage();
        });
    };
    QTimer::singleShot(0, [&]() {
        shell.runInBackground([&]() { outcome.set_value(shell.printDocument(job)); });
        waitUntil([&]() { return drawn >= 2; });
        shell.quit();
    });
    shell.run();

    const auto ended = outcome.get_future().get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "打印已中止");
    EXPECT_LT(drawn, pages);
}

}  // namespace
