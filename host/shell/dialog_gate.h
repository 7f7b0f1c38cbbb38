#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "core/common/result.h"
#include "core/files/dialogs.h"

namespace fp::shell {

// The user's text for a dialog asked for while another one is open.
inline constexpr const char* kDialogAlreadyOpen = "已有对话框打开，请先关闭它";

// Lets one native dialog (open, save, print) be open at a time. Each modal dialog holds a
// waiting worker and nests on the window thread; a page asking for dialogs in a loop gets an
// answer at once instead of a growing stack of them. Safe to use from any thread.
class DialogGate {
  public:
    // Held while a dialog is open; leaving it lets the next one in.
    class Pass {
      public:
        explicit Pass(std::shared_ptr<std::atomic<bool>> open) : open_(std::move(open)) {}
        Pass(Pass&&) = default;
        Pass& operator=(Pass&&) = default;
        ~Pass() {
            if (open_) *open_ = false;
        }

      private:
        std::shared_ptr<std::atomic<bool>> open_;
    };

    // `stopping`: once true, no dialog opens any more.
    explicit DialogGate(std::function<bool()> stopping = {});

    // A pass, or the text to answer with: another dialog is open, or the program is ending.
    Result<Pass> enter();

  private:
    std::function<bool()> stopping_;
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

// File dialogs through the gate: each request is refused with the gate's text while another
// dialog is open.
class OneDialogAtATime : public Dialogs {
  public:
    OneDialogAtATime(Dialogs& inner, DialogGate& gate) : inner_(inner), gate_(gate) {}
    Result<std::vector<std::string>> openFiles(const OpenFilesRequest& request) override;
    Result<std::string> saveFile(const SaveFileRequest& request) override;

  private:
    Dialogs& inner_;
    DialogGate& gate_;
};

}  // namespace fp::shell
