#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/files/dialogs.h"

namespace e2e {

// One answer the harness gives to the next native dialog: the chosen paths, or a cancel (no
// paths), or a dialog failure.
struct DialogAnswer {
    std::vector<std::string> paths;
    std::string failure;  // non-empty: the dialog itself fails with this text
};

// Dialogs answered by the harness. Each request is reported (title, default name, filter) and
// then waits for the next queued answer, as a user would take their time; an answer may also be
// queued before the dialog opens. A dialog left unanswered for `patience` is cancelled.
class ScriptedDialogs : public fp::Dialogs {
  public:
    using Reporter = std::function<void(const nlohmann::ordered_json&)>;
    ScriptedDialogs(Reporter report, std::chrono::milliseconds patience);

    void queueAnswer(DialogAnswer answer);
    // As the main loop ends: an open dialog and any later one are cancelled at once, the way a
    // native modal dialog's own loop ends with the application's.
    void cancelAll();

    fp::Result<std::vector<std::string>> openFiles(const fp::OpenFilesRequest& request) override;
    fp::Result<std::string> saveFile(const fp::SaveFileRequest& request) override;

  private:
    // The next answer, or a cancel when none arrives in time.
    DialogAnswer nextAnswer();

    Reporter report_;
    std::chrono::milliseconds patience_;
    std::mutex mu_;
    std::condition_variable arrived_;
    std::deque<DialogAnswer> answers_;
    bool cancelled_ = false;
};

}  // namespace e2e
