#pragma once

#include <QColor>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "shell/dialog_gate.h"
#include "shell/operation_registry.h"
#include "shell/page_scheme.h"
#include "shell/printing.h"
#include "shell/shell_context.h"
#include "shell/workers.h"

class QWebEngineProfile;

namespace fp::shell {

class Bridge;
class GuardedPage;
class WebView;
class QtDialogs;

// Window options handed to the shell.
struct ShellOptions {
    QString title;
    QSize minimumSize;
    QSize initialSize{1024, 768};
    QColor background;
    QString pageRoot = QStringLiteral(":/frontend/dist");  // folder that holds index.html
    const OperationRegistry* operations = nullptr;
    std::function<void(ShellContext&)> startup;   // on a worker thread, after loading starts
    std::function<void(ShellContext&)> shutdown;  // after the main loop has ended
    bool fileDrop = true;
    // The paths of a native drop, on the window thread; when set, the page's drop callback gets
    // no paths.
    std::function<void(ShellContext&, const QStringList& paths)> filesDropped;
    MadeContentProvider madeContent;  // sheet images, served under kMadeContentPrefix

    // Substitutes for tests; empty means the platform's own.
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<PrintHandler> printer;
    std::function<std::vector<Screen>()> screens;
    std::function<void(const QString&)> consoleSink;
};

// The desktop web-view shell: one window showing the embedded page, the bridge bound to it.
// Needs a QApplication created after registerPageScheme().
class Shell : public ShellContext {
  public:
    explicit Shell(ShellOptions options);
    ~Shell() override;

    // Shows the window, loads the page and runs the main loop until the application quits.
    void run();

    // Parts of the window for tests that drive the real page.
    WebView& view();
    GuardedPage& page();
    Bridge& bridge();
    // Starts the window and page without entering the loop (tests run their own loop).
    void start();

    void setWindowSize(int width, int height) override;
    void setWindowPosition(int x, int y) override;
    void centerWindow() override;
    std::vector<Screen> screens() override;
    QSize windowSize() override;
    QPoint windowPosition() override;
    void raiseWindow() override;
    void emitEvent(const std::string& name, const nlohmann::ordered_json& payload) override;
    Result<PrintOutcome> printDocument(PrintJob job) override;
    void quit() override;
    bool stopRequested() override;
    void runInBackground(std::function<void()> work) override;
    Dialogs& dialogs() override;

  private:
    void build();
    QString runtimeScript() const;
    // Stops the workers and serves the window thread until start-up and every worker are done.
    void finishWork();

    ShellOptions options_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<WebView> view_;
    GuardedPage* page_ = nullptr;
    // Calls of the page and the host's background work; joined before the bridge goes.
    Workers workers_;
    std::unique_ptr<Bridge> bridge_;
    std::shared_ptr<QtDialogs> qtDialogs_;
    DialogGate dialogGate_{[this]() { return workers_.stopRequested(); }};
    std::unique_ptr<OneDialogAtATime> gatedDialogs_;
    std::atomic<bool> printing_{false};
    bool started_ = false;
    std::thread startupThread_;
    std::atomic<bool> startupDone_{false};
};

}  // namespace fp::shell
