/*
 * Guards native dialogs with one shared flag: enter() sets it, and the returned pass clears it
 * when destroyed.
 */
#include "shell/dialog_gate.h"

namespace fp::shell {

DialogGate::DialogGate(std::function<bool()> stopping) : stopping_(std::move(stopping)) {}

Result<DialogGate::Pass> DialogGate::enter() {
    if (stopping_ && stopping_()) return Error{"程序正在退出"};
    bool closed = false;
    // Test and set are one atomic step, so of two threads arriving together only one gets a pass.
    if (!open_->compare_exchange_strong(closed, true)) return Error{kDialogAlreadyOpen};
    return Pass(open_);
}

Result<std::vector<std::string>> OneDialogAtATime::openFiles(const OpenFilesRequest& request) {
    auto pass = gate_.enter();
    if (!pass) return Error{pass.error()};
    // The pass lives until the inner call has returned.
    return inner_.openFiles(request);
}

Result<std::string> OneDialogAtATime::saveFile(const SaveFileRequest& request) {
    auto pass = gate_.enter();
    if (!pass) return Error{pass.error()};
    return inner_.saveFile(request);
}

}  // namespace fp::shell
