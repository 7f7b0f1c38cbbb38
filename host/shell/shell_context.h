#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/files/dialogs.h"
#include "shell/printing.h"

namespace fp::shell {

// One screen as the window sizing needs it. `area`: the part windows may use, in logical
// pixels; empty when unknown.
struct Screen {
    int logicalHeight = 0;
    bool primary = false;
    QRect area{};
};

// What the host object may do with the window and the page. Every method is safe to call from
// any thread: work on the window is carried out on the window thread.
class ShellContext {
  public:
    virtual ~ShellContext() = default;

    virtual void setWindowSize(int width, int height) = 0;
    virtual void setWindowPosition(int x, int y) = 0;
    virtual void centerWindow() = 0;
    virtual std::vector<Screen> screens() = 0;
    virtual QSize windowSize() = 0;
    virtual QPoint windowPosition() = 0;
    // Brings the window to the front: shown, not minimised, raised and active where the window
    // system lets a program do that.
    virtual void raiseWindow() = 0;

    virtual void emitEvent(const std::string& name, const nlohmann::ordered_json& payload) = 0;
    // Prints a document and returns when the job has ended: its dialog runs on the window
    // thread, then the pages are painted on the calling thread, which must not be the window
    // thread. Cancelled when the dialog is; an error text when another dialog is open, another
    // print runs, or the document or the printer fails.
    virtual Result<PrintOutcome> printDocument(PrintJob job) = 0;
    // Ends the main loop; the shutdown hook still runs.
    virtual void quit() = 0;
    // True once the main loop has ended: long work should give up.
    virtual bool stopRequested() = 0;
    // Runs work on a worker thread that the shell waits for before the shutdown hook runs; once
    // stopping, the work is dropped.
    virtual void runInBackground(std::function<void()> work) = 0;
    virtual Dialogs& dialogs() = 0;
};

}  // namespace fp::shell
