#include "app/batch_run.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "app/app.h"
#include "app/page_resources.h"
#include "app/window_options.h"
#include "core/cli/batch_paths.h"
#include "core/cli/batch_report.h"
#include "shell/page_scheme.h"
#include "shell/qt_translations.h"
#include "shell/shell.h"
#include "shell/termination.h"
#include "shell/web_view.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace fp {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kUsage = 2;

bool stderrIsTerminal() {
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

std::string absolute(const std::string& path) {
    if (path.empty()) return path;
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

// The save dialog of a batch: answered with the command's output for the kind, never shown.
class BatchDialogs : public Dialogs {
  public:
    BatchDialogs(std::string pdf, std::string xlsx)
        : pdf_(std::move(pdf)), xlsx_(std::move(xlsx)) {}
    Result<std::vector<std::string>> openFiles(const OpenFilesRequest&) override {
        return std::vector<std::string>{};
    }
    Result<std::string> saveFile(const SaveFileRequest& request) override {
        if (request.defaultSuffix == "pdf") return pdf_;
        if (request.defaultSuffix == "xlsx") return xlsx_;
        return std::string();  // nothing else is saved by a batch
    }

  private:
    std::string pdf_;
    std::string xlsx_;
};

// One run of the command as the host object meets it; the report is printed when the page
// has given its account.
class BatchRun : public BatchHost {
  public:
    explicit BatchRun(const BatchJob& job) : job_(job), progress_(stderrIsTerminal()) {
        for (const std::string& input : job.inputs) inputs_.push_back(absolute(input));
        outcome_.pdfPath = absolute(job.pdfPath);
        outcome_.xlsxPath = absolute(job.xlsxPath);
    }

    std::vector<std::string> inputs() const override { return inputs_; }

    Json job() const override {
        Json job{{"perType", job_.perType},
                 {"summary", job_.summary},
                 {"pdf", !job_.pdfPath.empty()},
                 {"xlsx", !job_.xlsxPath.empty()}};
        if (!job_.layout.empty()) job["layout"] = job_.layout;
        return job;
    }

    bool recordsInLedger() const override { return job_.ledger; }

    void listed(const Json& listing) override {
        std::lock_guard<std::mutex> lock(mutex_);
        total_ += static_cast<int>(listing.value("files", Json::array()).size());
        for (const auto& name : listing.value("skipped", Json::array())) {
            if (name.is_string()) outcome_.skipped.push_back(name.get<std::string>());
        }
        outcome_.skippedEntries += listing.value("skippedEntries", 0);
    }

    void fileRead() override {
        const int done = ++done_;
        if (!progress_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        std::cerr << "\r已处理 " << done << "/" << total_ << std::flush;
    }

    void finished(const std::string& pageReport) override {
        endProgress();
        Json report = Json::parse(pageReport, nullptr, false);
        if (!report.is_object()) return fail("页面的批处理结果无效");
        if (report.contains("error")) {
            return fail(report.value("error", std::string("批处理失败")));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        BatchOutcome outcome = outcome_;
        outcome.page = std::move(report);
        int status = batchSucceeded(outcome) ? 0 : 1;
        if (outcome.page.value("counts", Json::object()).value("all", 0) == 0 &&
            outcome.skipped.empty()) {
            // Nothing read is no success: a folder the mail rule has not filled, a wrong path.
            std::cerr << "没有找到发票文件" << std::endl;
            status = 1;
        }
        if (!job_.pdfPath.empty() && !outcome.page.value("pdfWritten", false)) {
            // Nothing could go on a sheet: no PDF rather than an empty one.
            std::cerr << "没有可放入PDF的页面，未写出: " << job_.pdfPath << std::endl;
            outcome.pdfPath.clear();
            status = 1;
        }
        if (job_.json) {
            std::cout << batchReportJson(outcome).dump(2) << std::endl;
        } else {
            std::cout << batchReportText(outcome) << std::flush;
        }
        status_ = status;
    }

    void failed(const std::string& error) override {
        if (status_ < 0) fail(error);  // once ended, the page going with the program is no news
    }

    // Set once the run has ended; -1 while it runs.
    int status() const { return status_; }

  private:
    void endProgress() {
        if (progress_ && done_ > 0) std::cerr << std::endl;
    }
    void fail(const std::string& error) {
        std::cerr << "批处理失败: " << error << std::endl;
        status_ = kUsage;
    }

    const BatchJob job_;
    const bool progress_;
    std::vector<std::string> inputs_;
    std::mutex mutex_;
    BatchOutcome outcome_;
    int total_ = 0;
    std::atomic<int> done_{0};
    std::atomic<int> status_{-1};
};

// The page runs in a window nobody sees: no display is needed, and none is used when there is.
void useOffscreenPlatform() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    }
}

}  // namespace

int runBatch(int& argc, char** argv, const BatchJob& job) {
    useOffscreenPlatform();
    if (auto checked = checkBatchPaths(job); !checked) {
        std::cerr << checked.error() << std::endl;
        return kUsage;
    }
    shell::registerPageScheme();
    QApplication application(argc, argv);
    // The web engine's account of its graphics set-up says nothing to the command's user.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    initPageResources();
    shell::installQtTranslations();
    // Ctrl-C ends the loop; the intake and its spool go with the host object, and a save under
    // way finishes or leaves its output as it was (each is written beside it and renamed).
    shell::quitOnTerminationSignals();

    auto run = std::make_shared<BatchRun>(job);
    App app;
    app.useBatch(run);
    shell::OperationRegistry operations;
    app.registerOperations(operations);
    shell::ShellOptions options = makeWindowOptions(app, operations);
    options.dialogs = std::make_shared<BatchDialogs>(absolute(job.pdfPath), absolute(job.xlsxPath));
    try {
        shell::Shell shell(std::move(options));
        shell.start();
        // A page that dies would never answer: the run ends with it.
        QObject::connect(&shell.page(), &QWebEnginePage::renderProcessTerminated, &shell.page(),
                         [run](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                             run->failed("页面进程意外结束 (" + std::to_string(code) + ")");
                             QCoreApplication::quit();
                         });
        shell.run();
    } catch (const std::exception& e) {
        std::cerr << "应用启动失败: " << e.what() << std::endl;
        return kUsage;
    }
    if (run->status() >= 0) return run->status();
    std::cerr << "\n已中断" << std::endl;
    return 128 + shell::lastTerminationSignal();
}

}  // namespace fp
