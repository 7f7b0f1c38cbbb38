#pragma once

#include <memory>
#include <string>

#include "ledger/sql_connection.h"

struct sqlite3;

namespace fp::ledger {

// A SQLite database file, opened read-write (created with permission bits 0600 when missing),
// in write-ahead-log mode with foreign keys on and a busy wait for other writers.
class SqliteConnection : public SqlConnection {
  public:
    static Result<std::unique_ptr<SqliteConnection>> open(const std::string& path);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Result<SqlRows> run(const std::string& sql, const std::vector<SqlValue>& values) override;
    SqlError lastError() const override { return lastError_; }

  private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    Error fail(int code, const std::string& what);

    sqlite3* db_ = nullptr;
    SqlError lastError_;
};

}  // namespace fp::ledger
