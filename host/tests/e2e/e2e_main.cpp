// e2e_app: the real program (its own start-up, App, window options and embedded page) with test
// seams chosen by its own flags, for the end-to-end suites and the benchmarks; every other
// argument is the program's own (files to open, --help, batch ...):
//   --service-url URL    the vendor service's base URL instead of the build-time one
//   --print-pdf PATH     printing writes the printout to PATH (a PDF) instead of a print dialog
//   --screen-height H    one primary screen H logical pixels high instead of the platform's
// Native dialogs are answered through the control channel on standard input/output (see
// control_channel.h); the commands are those a user's hands or the window manager would give:
// drops of files, dialog answers, moving, resizing and closing the window.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPrinter>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <iostream>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/program.h"
#include "build_config.h"
#include "control_channel.h"
#include "core/service/client_config.h"
#include "scripted_dialogs.h"
#include "shell/printing.h"
#include "shell/shell.h"
#include "shell/web_view.h"

namespace {

using Json = nlohmann::ordered_json;

struct Flags {
    std::string serviceUrl;
    QString printPdf;
    int screenHeight = 0;
    std::vector<std::string> program;  // the rest: the program's own command line
};

bool parseFlags(const std::vector<std::string>& args, Flags& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--service-url" && hasValue) {
            flags.serviceUrl = args[++i];
        } else if (arg == "--print-pdf" && hasValue) {
            flags.printPdf = QString::fromStdString(args[++i]);
        } else if (arg == "--screen-height" && hasValue) {
            flags.screenHeight = std::atoi(args[++i].c_str());
            if (flags.screenHeight <= 0) return false;
        } else {
            flags.program.push_back(arg);
        }
    }
    return true;
}

// Prints into the PDF file and tells the harness when the job is asked for and when the file is
// complete.
class ReportingPdfPrinter : public fp::shell::PrintHandler {
  public:
    ReportingPdfPrinter(QString path, std::function<void(const Json&)> report)
        : path_(std::move(path)),
          inner_(fp::shell::makePdfFilePrintHandler(path_)),
          report_(std::move(report)) {}

    std::unique_ptr<QPrinter> choosePrinter(QWidget* window,
                                            const fp::shell::PrintJob& job) override {
        report_({{"event", "print-requested"}, {"pages", job.pageCount}});
        return inner_->choosePrinter(window, job);
    }
    void finished(const QPrinter& printer, const fp::Status& outcome) override {
        inner_->finished(printer, outcome);
        report_({{"event", "printed"},
                 {"ok", outcome.ok() && QFileInfo(path_).size() > 0},
                 {"path", path_.toStdString()}});
    }

  private:
    QString path_;
    std::shared_ptr<fp::shell::PrintHandler> inner_;
    std::function<void(const Json&)> report_;
};

// A native drop of local paths at a point of the view, as the window system delivers one.
void dropPaths(QWidget& view, const Json& command) {
    QList<QUrl> urls;
    for (const auto& path : command.at("paths")) {
        urls << QUrl::fromLocalFile(QString::fromStdString(path.get<std::string>()));
    }
    QMimeData data;
    data.setUrls(urls);
    const QPoint point(command.value("x", view.width() / 2), command.value("y", view.height() / 2));
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
}

Json geometry(QWidget& view) {
    return {{"ok", true},
            {"x", view.x()},
            {"y", view.y()},
            {"width", view.width()},
            {"height", view.height()},
            {"visible", view.isVisible()},
            {"minimized", view.isMinimized()}};
}

// One command of the harness, on the window thread.
Json handleCommand(fp::shell::Shell& shell, e2e::ScriptedDialogs& dialogs, const Json& command) {
    const std::string cmd = command.value("cmd", "");
    QWidget& view = shell.view();
    if (cmd == "ping") return {{"ok", true}, {"pid", QCoreApplication::applicationPid()}};
    if (cmd == "drop") {
        dropPaths(view, command);
        return {{"ok", true}};
    }
    if (cmd == "answer") {
        e2e::DialogAnswer answer;
        if (command.contains("paths")) {
            answer.paths = command.at("paths").get<std::vector<std::string>>();
        }
        answer.failure = command.value("failure", "");
        dialogs.queueAnswer(std::move(answer));
        return {{"ok", true}};
    }
    if (cmd == "geometry") return geometry(view);
    if (cmd == "move") {
        view.move(command.at("x").get<int>(), command.at("y").get<int>());
        return geometry(view);
    }
    if (cmd == "resize") {
        view.resize(command.at("width").get<int>(), command.at("height").get<int>());
        return geometry(view);
    }
    if (cmd == "minimize") {
        view.showMinimized();
        return geometry(view);
    }
    if (cmd == "close") {
        // As the window's close button: the last window closing ends the loop.
        QTimer::singleShot(0, &view, [&view] { view.close(); });
        return {{"ok", true}};
    }
    return {{"ok", false}, {"error", "unknown command: " + cmd}};
}

}  // namespace

int main(int argc, char* argv[]) {
    Flags flags;
    if (!parseFlags(fp::programArguments(argc, argv), flags)) {
        std::cerr << "usage: e2e_app [--service-url URL] [--print-pdf PATH] [--screen-height H] "
                     "[program arguments]\n";
        return 2;
    }

    std::shared_ptr<e2e::ScriptedDialogs> dialogs;
    // Bridge workers report dialogs from their own threads, possibly while the program ends.
    std::atomic<e2e::ControlChannel*> channelPtr{nullptr};
    std::unique_ptr<e2e::ControlChannel> channel;
    auto report = [&channelPtr](const Json& message) {
        if (e2e::ControlChannel* open = channelPtr.load()) open->send(message);
    };

    fp::ProgramSeams seams;
    seams.prepareApp = [&flags](fp::App& app) {
        if (flags.serviceUrl.empty()) return;
        fp::ClientConfig config = fp::buildClientConfig();
        config.ServerURL = flags.serviceUrl;
        app.useClient(std::make_unique<fp::ServiceClient>(config, fp::HttpClient{}));
    };
    seams.prepareWindow = [&](fp::shell::ShellOptions& options) {
        dialogs = std::make_shared<e2e::ScriptedDialogs>(report, std::chrono::seconds(60));
        options.dialogs = dialogs;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [dialogs] { dialogs->cancelAll(); });
        if (!flags.printPdf.isEmpty()) {
            options.printer = std::make_shared<ReportingPdfPrinter>(flags.printPdf, report);
        }
        if (flags.screenHeight > 0) {
            const int height = flags.screenHeight;
            options.screens = [height]() { return std::vector<fp::shell::Screen>{{height, true}}; };
        }
        options.consoleSink = [&report](const QString& line) {
            report({{"event", "console"}, {"text", line.toStdString()}});
        };
    };
    seams.running = [&](fp::shell::Shell& shell) {
        channel = std::make_unique<e2e::ControlChannel>(
            [&](const Json& command) -> Json { return handleCommand(shell, *dialogs, command); });
        channelPtr = channel.get();
        QTimer::singleShot(0, [&] {
            channel->send({{"event", "started"},
                           {"pid", QCoreApplication::applicationPid()},
                           {"version", fp::build::kAppVersion}});
        });
    };
    seams.ended = [&] {
        channel->send({{"event", "exiting"}});
        channelPtr = nullptr;
        channel.reset();
    };
    return fp::runProgram(argc, argv, flags.program, seams);
}
