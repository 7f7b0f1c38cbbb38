#include "ledger/ledger_store.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

namespace fp::ledger {
namespace {

const char* kInvoiceColumns =
    "identity, kind, invoice_type, invoice_code, invoice_number, invoice_date, amount_fen, "
    "seller, buyer, file_name, file_sha256";
const char* kEventColumns =
    "event_id, identity, kind, at, device_id, user_name, batch_id, printer, sheets, file_name, "
    "note";

std::string text(const SqlRow& row, std::size_t column) {
    return row.at(column).value_or(std::string());
}

std::optional<std::int64_t> number(const SqlRow& row, std::size_t column) {
    if (!row.at(column)) return std::nullopt;
    return std::stoll(*row.at(column));
}

InvoiceRecord invoiceFrom(const SqlRow& row) {
    InvoiceRecord r;
    r.identity = text(row, 0);
    r.kind = text(row, 1);
    r.type = text(row, 2);
    r.code = text(row, 3);
    r.number = text(row, 4);
    r.date = text(row, 5);
    r.amountFen = number(row, 6);
    r.seller = text(row, 7);
    r.buyer = text(row, 8);
    r.fileName = text(row, 9);
    r.fileSha256 = text(row, 10);
    return r;
}

LedgerEvent eventFrom(const SqlRow& row, std::size_t first = 0) {
    LedgerEvent e;
    e.eventId = text(row, first + 0);
    e.identity = text(row, first + 1);
    e.kind = text(row, first + 2);
    e.at = text(row, first + 3);
    e.deviceId = text(row, first + 4);
    e.userName = text(row, first + 5);
    e.batchId = text(row, first + 6);
    e.printer = text(row, first + 7);
    e.sheets = number(row, first + 8);
    e.fileName = text(row, first + 9);
    e.note = text(row, first + 10);
    return e;
}

SqlValue optionalNumber(const std::optional<std::int64_t>& value) {
    if (!value) return std::monostate{};
    return *value;
}

std::string jsonList(const std::vector<std::string>& texts) {
    return nlohmann::json(texts).dump();
}

// A LIKE pattern that finds `part` anywhere, its own wildcards taken literally.
std::string containing(const std::string& part) {
    std::string pattern = "%";
    for (char c : part) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

}  // namespace

LedgerStore::LedgerStore(std::unique_ptr<SqlConnection> connection, Dialect dialect)
    : connection_(std::move(connection)), dialect_(dialect), sql_(statementsOf(dialect)) {}

int LedgerStore::newestVersion() {
    return static_cast<int>(statementsOf(Dialect::Sqlite).migrations.size());
}

Result<SqlRows> LedgerStore::run(const std::string& sql, const std::vector<SqlValue>& values) {
    auto rows = connection_->run(sql, values);
    if (!rows) lastError_ = connection_->lastError();
    return rows;
}

template <typename Work>
Status LedgerStore::inTransaction(Work&& work) {
    auto begun = run(sql_.begin);
    if (!begun) return Error{begun.error()};
    Status done = work();
    if (!done) {
        // Straight on the connection: the failure that counts stays the work's.
        (void)connection_->run("ROLLBACK", {});
        return done;
    }
    auto committed = run("COMMIT");
    if (!committed) {
        (void)connection_->run("ROLLBACK", {});
        return Error{committed.error()};
    }
    return ok();
}

Result<int> LedgerStore::version() {
    auto prepared = run(sql_.prepareVersion);
    if (!prepared) return Error{prepared.error()};
    auto rows = run(sql_.readVersion);
    if (!rows) return Error{rows.error()};
    if (rows.value().empty()) return 0;
    return static_cast<int>(number(rows.value().front(), 0).value_or(0));
}

Status LedgerStore::migrateStep(int target, bool& finished) {
    return inTransaction([&]() -> Status {
        // Under the lock from the start: two programs meeting an empty server must not both
        // create its tables.
        for (const std::string& statement : {sql_.lockSchema, sql_.prepareVersion}) {
            auto done = run(statement);
            if (!done) return Error{done.error()};
        }
        auto rows = run(sql_.readVersion);
        if (!rows) return Error{rows.error()};
        const int current =
            rows.value().empty() ? 0 : static_cast<int>(number(rows.value()[0], 0).value_or(0));
        if (current > newestVersion()) {
            return Error{"历史记录数据库来自更新的版本（第 " + std::to_string(current) +
                         " 版），请升级本程序"};
        }
        finished = current >= target;
        if (finished) return ok();
        for (const std::string& statement : sql_.migrations.at(current)) {
            auto done = run(statement);
            if (!done) return Error{done.error()};
        }
        auto written = run(writeVersion(dialect_, current + 1));
        if (!written) return Error{written.error()};
        return ok();
    });
}

Status LedgerStore::migrateTo(int target) {
    // One version per transaction, until the schema is at the target.
    for (bool finished = false; !finished;) {
        auto done = migrateStep(target, finished);
        if (!done) return done;
    }
    return ok();
}

Status LedgerStore::migrate() {
    return migrateTo(newestVersion());
}

Status LedgerStore::record(const LedgerBatch& batch, bool sent) {
    return inTransaction([&]() -> Status {
        for (const InvoiceRecord& r : batch.invoices) {
            auto done = run(
                std::string("INSERT INTO invoices (") + kInvoiceColumns +
                    ", first_at, last_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?) ON CONFLICT (identity) DO NOTHING",
                {r.identity, r.kind, r.type, r.code, r.number, r.date, optionalNumber(r.amountFen),
                 r.seller, r.buyer, r.fileName, r.fileSha256, std::string(), std::string()});
            if (!done) return Error{done.error()};
        }
        for (const LedgerEvent& e : batch.events) {
            auto done = run(
                std::string("INSERT INTO events (") + kEventColumns +
                    ", sent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (event_id) DO NOTHING",
                {e.eventId, e.identity, e.kind, e.at, e.deviceId, e.userName, e.batchId, e.printer,
                 optionalNumber(e.sheets), e.fileName, e.note, std::int64_t(sent ? 1 : 0)});
            if (!done) return Error{done.error()};
            auto touched =
                run("UPDATE invoices SET last_at = ?, first_at = CASE WHEN first_at = '' THEN ? "
                    "ELSE first_at END WHERE identity = ? AND last_at < ?",
                    {e.at, e.at, e.identity, e.at});
            if (!touched) return Error{touched.error()};
        }
        return ok();
    });
}

Result<std::map<std::string, std::vector<LedgerEvent>>> LedgerStore::eventsOf(
    const std::vector<std::string>& identities) {
    std::map<std::string, std::vector<LedgerEvent>> found;
    if (identities.empty()) return found;
    auto rows = run(std::string("SELECT ") + kEventColumns + " FROM events WHERE identity " +
                        sql_.inList + " ORDER BY at DESC, id DESC",
                    {jsonList(identities)});
    if (!rows) return Error{rows.error()};
    for (const SqlRow& row : rows.value()) {
        LedgerEvent e = eventFrom(row);
        found[e.identity].push_back(std::move(e));
    }
    return found;
}

Result<LedgerPage> LedgerStore::search(const LedgerQuery& q) {
    std::string where = " WHERE 1 = 1";
    std::vector<SqlValue> values;
    if (!q.number.empty()) {
        where += " AND invoice_number LIKE ? ESCAPE '\\'";
        values.emplace_back(containing(q.number));
    }
    if (!q.seller.empty()) {
        where += " AND seller " + sql_.like + " ? ESCAPE '\\'";
        values.emplace_back(containing(q.seller));
    }
    if (!q.dateFrom.empty()) {
        where += " AND invoice_date >= ?";
        values.emplace_back(q.dateFrom);
    }
    if (!q.dateTo.empty()) {
        where += " AND invoice_date <> '' AND invoice_date <= ?";
        values.emplace_back(q.dateTo);
    }
    // With a date range the date index (which holds the amount) is the one to walk; a bare
    // amount condition would lead SQLite to the amount index and many more rows. "+" keeps
    // the column out of index choice and means nothing else, in both dialects.
    const std::string amount =
        q.dateFrom.empty() && q.dateTo.empty() ? "amount_fen" : "+amount_fen";
    if (q.minFen) {
        where += " AND " + amount + " >= ?";
        values.emplace_back(*q.minFen);
    }
    if (q.maxFen) {
        where += " AND " + amount + " <= ?";
        values.emplace_back(*q.maxFen);
    }
    LedgerPage page;
    auto counted = run("SELECT count(*) FROM invoices" + where, values);
    if (!counted) return Error{counted.error()};
    page.total = number(counted.value().at(0), 0).value_or(0);
    values.emplace_back(std::max<std::int64_t>(q.limit, 0));
    values.emplace_back(std::max<std::int64_t>(q.offset, 0));
    auto rows = run(std::string("SELECT ") + kInvoiceColumns + " FROM invoices" + where +
                        " ORDER BY last_at DESC, identity LIMIT ? OFFSET ?",
                    values);
    if (!rows) return Error{rows.error()};
    std::vector<std::string> identities;
    for (const SqlRow& row : rows.value()) {
        page.entries.push_back({invoiceFrom(row), {}});
        identities.push_back(page.entries.back().invoice.identity);
    }
    auto events = eventsOf(identities);
    if (!events) return Error{events.error()};
    for (LedgerEntry& entry : page.entries) {
        auto found = events.value().find(entry.invoice.identity);
        if (found != events.value().end()) entry.events = std::move(found->second);
    }
    return page;
}

Result<std::int64_t> LedgerStore::invoiceCount() {
    auto rows = run("SELECT count(*) FROM invoices");
    if (!rows) return Error{rows.error()};
    return number(rows.value().at(0), 0).value_or(0);
}

Status LedgerStore::remove(const std::vector<std::string>& identities) {
    return inTransaction([&]() -> Status {
        const std::string list = jsonList(identities);
        for (const char* table : {"events", "invoices"}) {
            auto done =
                run(std::string("DELETE FROM ") + table + " WHERE identity " + sql_.inList, {list});
            if (!done) return Error{done.error()};
        }
        return ok();
    });
}

namespace {

// The invoices the events name, added to the batch.
Status addInvoicesOf(
    LedgerBatch& batch, const std::string& inList,
    const std::function<Result<SqlRows>(const std::string&, const std::vector<SqlValue>&)>& run) {
    std::set<std::string> identities;
    for (const LedgerEvent& e : batch.events) identities.insert(e.identity);
    if (identities.empty()) return ok();
    auto rows =
        run(std::string("SELECT ") + kInvoiceColumns + " FROM invoices WHERE identity " + inList,
            {jsonList({identities.begin(), identities.end()})});
    if (!rows) return Error{rows.error()};
    for (const SqlRow& row : rows.value()) batch.invoices.push_back(invoiceFrom(row));
    return ok();
}

}  // namespace

Result<LedgerBatch> LedgerStore::unsent(std::int64_t limit) {
    LedgerBatch batch;
    auto rows = run(
        std::string("SELECT ") + kEventColumns + " FROM events WHERE sent = 0 ORDER BY id LIMIT ?",
        {limit});
    if (!rows) return Error{rows.error()};
    for (const SqlRow& row : rows.value()) batch.events.push_back(eventFrom(row));
    auto added = addInvoicesOf(batch, sql_.inList, [this](const auto& sql, const auto& values) {
        return run(sql, values);
    });
    if (!added) return Error{added.error()};
    return batch;
}

Status LedgerStore::markSent(const std::vector<std::string>& eventIds) {
    if (eventIds.empty()) return ok();
    auto done =
        run("UPDATE events SET sent = 1 WHERE event_id " + sql_.inList, {jsonList(eventIds)});
    if (!done) return Error{done.error()};
    return ok();
}

Result<LedgerBatch> LedgerStore::eventsAfter(std::int64_t after, std::int64_t limit,
                                             std::int64_t& last) {
    LedgerBatch batch;
    last = after;
    auto rows = run(std::string("SELECT id, ") + kEventColumns +
                        " FROM events WHERE id > ? ORDER BY id LIMIT ?",
                    {after, limit});
    if (!rows) return Error{rows.error()};
    for (const SqlRow& row : rows.value()) {
        last = number(row, 0).value_or(last);
        batch.events.push_back(eventFrom(row, 1));
    }
    auto added = addInvoicesOf(batch, sql_.inList, [this](const auto& sql, const auto& values) {
        return run(sql, values);
    });
    if (!added) return Error{added.error()};
    return batch;
}

Result<std::string> LedgerStore::value(const std::string& name) {
    auto rows = run("SELECT value FROM ledger_values WHERE name = ?", {name});
    if (!rows) return Error{rows.error()};
    if (rows.value().empty()) return std::string();
    return text(rows.value()[0], 0);
}

Status LedgerStore::setValue(const std::string& name, const std::string& value) {
    auto done =
        run("INSERT INTO ledger_values (name, value) VALUES (?, ?) "
            "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
            {name, value});
    if (!done) return Error{done.error()};
    return ok();
}

}  // namespace fp::ledger
