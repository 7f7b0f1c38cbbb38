#include "scripted_dialogs.h"

namespace e2e {

namespace {

nlohmann::ordered_json filterJson(const fp::FileFilter& filter) {
    return {{"displayName", filter.displayName}, {"pattern", filter.pattern}};
}

}  // namespace

ScriptedDialogs::ScriptedDialogs(Reporter report, std::chrono::milliseconds patience)
    : report_(std::move(report)), patience_(patience) {}

void ScriptedDialogs::queueAnswer(DialogAnswer answer) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        answers_.push_back(std::move(answer));
    }
    arrived_.notify_all();
}

void ScriptedDialogs::cancelAll() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        cancelled_ = true;
    }
    arrived_.notify_all();
}

DialogAnswer ScriptedDialogs::nextAnswer() {
    std::unique_lock<std::mutex> lock(mu_);
    const bool answered =
        arrived_.wait_for(lock, patience_, [this] { return cancelled_ || !answers_.empty(); });
    if (!answered || cancelled_) return {};
    DialogAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

fp::Result<std::vector<std::string>> ScriptedDialogs::openFiles(
    const fp::OpenFilesRequest& request) {
    nlohmann::ordered_json filters = nlohmann::ordered_json::array();
    for (const auto& filter : request.filters) filters.push_back(filterJson(filter));
    report_(
        {{"event", "dialog"}, {"kind", "open"}, {"title", request.title}, {"filters", filters}});
    DialogAnswer answer = nextAnswer();
    if (!answer.failure.empty()) return fp::Error{answer.failure};
    return answer.paths;
}

fp::Result<std::string> ScriptedDialogs::saveFile(const fp::SaveFileRequest& request) {
    report_({{"event", "dialog"},
             {"kind", "save"},
             {"title", request.title},
             {"defaultName", request.defaultName},
             {"filter", filterJson(request.filter)},
             {"defaultSuffix", request.defaultSuffix}});
    DialogAnswer answer = nextAnswer();
    if (!answer.failure.empty()) return fp::Error{answer.failure};
    return answer.paths.empty() ? std::string() : answer.paths.front();
}

}  // namespace e2e
