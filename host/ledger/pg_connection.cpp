#include "ledger/pg_connection.h"

#include <libpq-fe.h>

#include <memory>

namespace fp::ledger {
namespace {

struct ResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};

std::string trimmedMessage(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string numberedPlaceholders(const std::string& sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    for (char c : sql) {
        if (c == '?') {
            out += '$' + std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Result<std::unique_ptr<PgConnection>> PgConnection::open(const ServerSettings& settings) {
    const std::string port = std::to_string(settings.port);
    const char* keys[] = {
        "host", "port", "dbname", "user", "sslmode", "connect_timeout", "application_name",
        nullptr};
    const char* values[] = {settings.host.c_str(),
                            port.c_str(),
                            settings.database.c_str(),
                            settings.user.c_str(),
                            settings.sslmode.empty() ? "prefer" : settings.sslmode.c_str(),
                            "5",
                            "invoice-ledger",
                            nullptr};
    // expand_dbname 0: a database name is a name, never a connection string of its own.
    pg_conn* conn = PQconnectdbParams(keys, values, 0);
    std::unique_ptr<PgConnection> connection(new PgConnection(conn));
    if (!conn) return connection->fail(SqlFailure::Unavailable, "连接团队台账服务器失败");
    if (PQstatus(conn) != CONNECTION_OK) {
        return connection->fail(SqlFailure::Unavailable,
                                "连接团队台账服务器失败: " + trimmedMessage(PQerrorMessage(conn)));
    }
    // The server's notices ("already exists, skipping") are no news to the user.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return connection;
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

Error PgConnection::fail(SqlFailure kind, const std::string& text) {
    lastError_ = SqlError{kind, text};
    return Error{text};
}

Result<SqlRows> PgConnection::run(const std::string& sql, const std::vector<SqlValue>& values) {
    if (PQstatus(conn_) != CONNECTION_OK) {
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            return fail(SqlFailure::Unavailable,
                        "连接团队台账服务器失败: " + trimmedMessage(PQerrorMessage(conn_)));
        }
    }
    std::vector<std::string> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
            texts[i] = std::to_string(*number);
        } else if (const auto* text = std::get_if<std::string>(&values[i])) {
            texts[i] = *text;
        } else {
            continue;
        }
        pointers[i] = texts[i].c_str();
    }
    const std::string statement = numberedPlaceholders(sql);
    std::unique_ptr<PGresult, ResultCloser> result(
        PQexecParams(conn_, statement.c_str(), static_cast<int>(values.size()), nullptr,
                     pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        // Class 08 (connection), 57P0x (server shutting down) or no connection at all.
        const bool gone = PQstatus(conn_) != CONNECTION_OK || code.rfind("08", 0) == 0 ||
                          code.rfind("57P0", 0) == 0 || code.empty();
        return fail(gone ? SqlFailure::Unavailable : SqlFailure::Other,
                    "团队台账服务器出错: " + trimmedMessage(PQerrorMessage(conn_)));
    }
    SqlRows rows;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        SqlRow row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result.get(), r, c)) {
                row.emplace_back();
            } else {
                row.emplace_back(
                    std::string(PQgetvalue(result.get(), r, c),
                                static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
            }
        }
        rows.push_back(std::move(row));
    }
    lastError_ = SqlError{SqlFailure::None, {}};
    return rows;
}

}  // namespace fp::ledger
