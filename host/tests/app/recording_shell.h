#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell_context.h"

namespace fp::testing {

// Records what the host object asks of the window and the events it sends; no display needed.
// Events may come from any thread.
class RecordingShell : public shell::ShellContext {
  public:
    std::vector<std::string> calls;
    std::vector<shell::Screen> screenList;
    QSize size{1024, 768};
    QPoint position{0, 0};

    void setWindowSize(int w, int h) override {
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
        size = QSize(std::max(w, 800), std::max(h, 600));  // the window's minimum size
    }
    void setWindowPosition(int x, int y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        position = QPoint(x, y);
    }
    void centerWindow() override { calls.push_back("center"); }
    void raiseWindow() override { calls.push_back("raise"); }
    std::vector<shell::Screen> screens() override { return screenList; }
    QSize windowSize() override { return size; }
    QPoint windowPosition() override { return position; }
    void emitEvent(const std::string& name, const nlohmann::ordered_json& payload) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.emplace_back(name, payload);
        changed_.notify_all();
    }
    Result<shell::PrintOutcome> printDocument(shell::PrintJob) override {
        return shell::PrintOutcome::Cancelled;
    }
    void quit() override {}
    bool stopRequested() override { return false; }
    void runInBackground(std::function<void()> work) override { work(); }
    // Save dialogs answer with `savePath` (empty: cancelled); no other dialog is expected.
    struct SaveAnswers : Dialogs {
        std::string savePath;
        Result<std::vector<std::string>> openFiles(const OpenFilesRequest&) override {
            std::abort();
        }
        Result<std::string> saveFile(const SaveFileRequest&) override { return savePath; }
    } saveAnswers;
    Dialogs& dialogs() override { return saveAnswers; }

    // The payloads of the events named `name`, once there are `count` of them (or a generous
    // limit has passed).
    std::vector<nlohmann::ordered_json> waitForEvents(const std::string& name, std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::vector<nlohmann::ordered_json> named;
        changed_.wait_for(lock, std::chrono::seconds(60), [&]() {
            named.clear();
            for (const auto& [eventName, payload] : events_) {
                if (eventName == name) named.push_back(payload);
            }
            return named.size() >= count;
        });
        return named;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

}  // namespace fp::testing
