#include "ledger/sqlite_connection.h"

#include <sqlite3.h>

#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fp::ledger {
namespace {

constexpr int kBusyWaitMs = 3000;

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// The file holds who printed what: readable by its owner only, and so are the log files,
// which SQLite creates with the main file's permission bits.
Status createPrivately(const std::string& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"无法创建历史记录数据库 " + path};
    ::fchmod(fd, 0600);
    ::close(fd);
#else
    (void)path;
#endif
    return ok();
}

SqlFailure failureOf(int code) {
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return SqlFailure::Damaged;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
            return SqlFailure::Unavailable;
        default:
            return SqlFailure::Other;
    }
}

}  // namespace

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const std::string& path) {
    auto created = createPrivately(path);
    if (!created) return Error{created.error()};
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    if (code != SQLITE_OK) return connection->fail(code, "打开历史记录数据库失败");
    sqlite3_busy_timeout(db, kBusyWaitMs);
    sqlite3_extended_result_codes(db, 1);
    // A damaged file shows here at the latest: the journal mode reads the header.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
        auto done = connection->run(pragma, {});
        if (!done) return Error{done.error()};
    }
    return connection;
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close_v2(db_);
}

Error SqliteConnection::fail(int code, const std::string& what) {
    lastError_.kind = failureOf(code);
    const char* message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    lastError_.text = what + ": " + (message ? message : sqlite3_errstr(code));
    return Error{lastError_.text};
}

Result<SqlRows> SqliteConnection::run(const std::string& sql, const std::vector<SqlValue>& values) {
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, StatementCloser> statement(raw);
    if (code != SQLITE_OK) return fail(code, "历史记录数据库出错");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        const SqlValue& value = values[i];
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            code = sqlite3_bind_int64(raw, at, *number);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            code = sqlite3_bind_text(raw, at, text->data(), static_cast<int>(text->size()),
                                     SQLITE_TRANSIENT);
        } else {
            code = sqlite3_bind_null(raw, at);
        }
        if (code != SQLITE_OK) return fail(code, "历史记录数据库出错");
    }
    SqlRows rows;
    const int columns = sqlite3_column_count(raw);
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
        SqlRow row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(raw, c) == SQLITE_NULL) {
                row.emplace_back();
            } else {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                row.emplace_back(
                    std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, c))));
            }
        }
        rows.push_back(std::move(row));
    }
    if (code != SQLITE_DONE) return fail(code, "历史记录数据库出错");
    lastError_ = SqlError{SqlFailure::None, {}};
    return rows;
}

}  // namespace fp::ledger
