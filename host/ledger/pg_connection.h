#pragma once

#include <memory>
#include <string>

#include "ledger/sql_connection.h"

struct pg_conn;

namespace fp::ledger {

// Where the team ledger lives: the "teamLedger" object of preferences.json. No password: libpq
// takes it from its own password file or service file.
struct ServerSettings {
    std::string host;
    int port = 5432;
    std::string database;
    std::string user;
    std::string sslmode = "prefer";  // TLS whenever the server offers it
};

// A PostgreSQL connection through libpq. A lost connection is made again on the next
// statement. "?" placeholders are numbered ($1, $2, ...) here; the statements hold no "?"
// of their own.
class PgConnection : public SqlConnection {
  public:
    static Result<std::unique_ptr<PgConnection>> open(const ServerSettings& settings);
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    Result<SqlRows> run(const std::string& sql, const std::vector<SqlValue>& values) override;
    SqlError lastError() const override { return lastError_; }

  private:
    explicit PgConnection(pg_conn* conn) : conn_(conn) {}
    Error fail(SqlFailure kind, const std::string& text);

    pg_conn* conn_ = nullptr;
    SqlError lastError_;
};

}  // namespace fp::ledger
