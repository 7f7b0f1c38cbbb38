// The ledger's part of App: opening it, recording what leaves the program, and the operations
// of the history window and the team ledger's settings.
#include <QDate>
#include <charconv>
#include <cmath>
#include <iostream>

#include "app/app.h"
#include "core/common/text.h"
#include "core/files/local_files.h"
#include "core/state/auth_state.h"
#include "core/state/preferences.h"
#include "ledger/team_settings.h"

namespace fp {

using shell::Arguments;
using shell::CallResult;
using shell::ParamType;

namespace {

constexpr char kNoticeEvent[] = "ledger:notice";
constexpr char kChangedEvent[] = "ledger:changed";
constexpr std::int64_t kHistoryPageSize = 50;
constexpr std::int64_t kHistoryExportLimit = 200000;

CallResult done() {
    return std::optional<shell::Json>();
}

CallResult asJson(const Result<nlohmann::ordered_json>& result) {
    if (!result) return Error{result.error()};
    return std::optional<shell::Json>(result.value());
}

// "12.34" yuan to fen; empty is none.
Result<std::optional<std::int64_t>> fenOf(const std::string& text, const char* what) {
    const std::string t = trimSpace(text);
    if (t.empty()) return std::optional<std::int64_t>();
    double yuan = 0;
    const auto parsed = std::from_chars(t.data(), t.data() + t.size(), yuan);
    if (parsed.ec != std::errc() || parsed.ptr != t.data() + t.size() || !std::isfinite(yuan) ||
        std::fabs(yuan) >= 1e13) {
        return Error{std::string(what) + "不是有效的金额"};
    }
    return std::optional<std::int64_t>(std::llround(yuan * 100));
}

Result<std::string> dateOf(const std::string& text, const char* what) {
    const std::string t = trimSpace(text);
    if (t.empty()) return t;
    if (!QDate::fromString(QString::fromStdString(t), Qt::ISODate).isValid() || t.size() != 10) {
        return Error{std::string(what) + "应为 yyyy-mm-dd 形式的日期"};
    }
    return t;
}

Result<ledger::LedgerQuery> queryOf(const Arguments& args) {
    ledger::LedgerQuery q;
    q.number = trimSpace(args.text(0));
    q.seller = trimSpace(args.text(1));
    auto from = dateOf(args.text(2), "起始日期");
    if (!from) return Error{from.error()};
    auto to = dateOf(args.text(3), "截止日期");
    if (!to) return Error{to.error()};
    auto min = fenOf(args.text(4), "最低金额");
    if (!min) return Error{min.error()};
    auto max = fenOf(args.text(5), "最高金额");
    if (!max) return Error{max.error()};
    q.dateFrom = from.value();
    q.dateTo = to.value();
    q.minFen = min.value();
    q.maxFen = max.value();
    const std::string page = trimSpace(args.text(6));
    if (page == "all") {
        // The whole list, for the workbook of what was found.
        q.limit = kHistoryExportLimit;
        return q;
    }
    std::int64_t number = 1;
    if (!page.empty()) {
        const auto parsed = std::from_chars(page.data(), page.data() + page.size(), number);
        if (parsed.ec != std::errc() || parsed.ptr != page.data() + page.size() || number < 1) {
            return Error{"页码不正确"};
        }
    }
    q.limit = kHistoryPageSize;
    q.offset = (number - 1) * kHistoryPageSize;
    return q;
}

}  // namespace

void App::startLedger() {
    const std::string& configDir = authClient->config().ConfigDir;
    auto notice = [this](const std::string& level, const std::string& text) {
        context().emitEvent(kNoticeEvent, {{"level", level}, {"message", text}});
    };
    auto folder = ensureProgramFolder(configDir, "创建配置目录失败");
    if (!folder) {
        std::cerr << "历史记录无法打开: " << folder.error() << std::endl;
        return;
    }
    ledger::LedgerOptions options;
    options.folder = folder.value();
    auto state = loadOrCreateAuthState(configDir);
    if (state) options.deviceId = trimSpace(state.value().DeviceID);
    options.userName = ledger::systemUserName();
    options.notify = notice;
    options.changed = [this]() {
        context().emitEvent(kChangedEvent, nlohmann::ordered_json::object());
    };
    auto stored = loadPreference(configDir, ledger::kTeamLedgerKey);
    auto team = stored ? ledger::teamSettingsFrom(stored.value().value_or(nullptr))
                       : Result<std::optional<ledger::ServerSettings>>(Error{stored.error()});
    if (team) {
        options.team = team.value();
    } else {
        notice("error", "团队台账未启用: " + team.error());
    }
    ledger_.start(std::move(options));
}

void App::recordLedger(const std::string& kind, const std::vector<std::string>& fileIds,
                       const ledger::EventDetail& detail) {
    auto recorded = ledger_.recordFiles(kind, fileIds, detail);
    if (!recorded) {
        context().emitEvent(kNoticeEvent, {{"level", "error"}, {"message", recorded.error()}});
    }
    // The rows show what happened either way: batches waiting in memory count too.
    context().emitEvent(kChangedEvent, nlohmann::ordered_json::object());
}

void App::registerLedgerOperations(shell::OperationRegistry& registry) {
    registry.add({"LedgerMarks", {ParamType::TextList}, [this](const Arguments& args) {
                      return asJson(ledger_.marks(args.textList(0)));
                  }});
    registry.add({"SearchLedger",
                  {ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text,
                   ParamType::Text, ParamType::Text, ParamType::Text},
                  [this](const Arguments& args) -> CallResult {
                      auto query = queryOf(args);
                      if (!query) return Error{query.error()};
                      auto found = ledger_.search(query.value());
                      if (!found) return Error{found.error()};
                      auto json = found.value();
                      json["pageSize"] = kHistoryPageSize;
                      return std::optional<shell::Json>(json);
                  }});
    registry.add({"MarkLedgerReimbursed",
                  {ParamType::TextList, ParamType::Text, ParamType::Flag},
                  [this](const Arguments& args) -> CallResult {
                      auto marked = ledger_.markReimbursed(args.textList(0), args.flag(2),
                                                           trimSpace(args.text(1)));
                      if (!marked) return Error{marked.error()};
                      context().emitEvent(kChangedEvent, nlohmann::ordered_json::object());
                      return done();
                  }});
    registry.add({"DeleteLedgerInvoices",
                  {ParamType::TextList},
                  [this](const Arguments& args) -> CallResult {
                      auto removed = ledger_.remove(args.textList(0));
                      if (!removed) return Error{removed.error()};
                      context().emitEvent(kChangedEvent, nlohmann::ordered_json::object());
                      return done();
                  }});
    registry.add({"LedgerInfo", {}, [this](const Arguments&) { return asJson(ledger_.info()); }});
    registry.add({"LoadTeamLedger", {}, [this](const Arguments&) -> CallResult {
                      auto stored =
                          loadPreference(client().config().ConfigDir, ledger::kTeamLedgerKey);
                      if (!stored) return Error{stored.error()};
                      auto team = ledger::teamSettingsFrom(stored.value().value_or(nullptr));
                      if (!team || !team.value()) {
                          return std::optional<shell::Json>(shell::Json::object());
                      }
                      return std::optional<shell::Json>(ledger::teamSettingsJson(*team.value()));
                  }});
    registry.add(
        {"SaveTeamLedger",
         {ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text},
         [this](const Arguments& args) -> CallResult {
             const nlohmann::ordered_json value{{"host", trimSpace(args.text(0))},
                                                {"port", trimSpace(args.text(1))},
                                                {"database", trimSpace(args.text(2))},
                                                {"user", trimSpace(args.text(3))},
                                                {"sslmode", trimSpace(args.text(4))}};
             auto team = ledger::teamSettingsFrom(value);
             if (!team) return Error{team.error()};
             // An empty host turns the team ledger off.
             auto saved = savePreference(
                 client().config().ConfigDir, ledger::kTeamLedgerKey,
                 team.value() ? ledger::teamSettingsJson(*team.value()) : nlohmann::ordered_json());
             if (!saved) return Error{saved.error()};
             ledger_.stop();
             startLedger();
             return done();
         }});
}

}  // namespace fp
