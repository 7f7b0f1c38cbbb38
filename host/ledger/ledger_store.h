#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "ledger/ledger_dialect.h"
#include "ledger/ledger_types.h"
#include "ledger/sql_connection.h"

namespace fp::ledger {

// The ledger's operations on one database, the same for this machine's SQLite file and the
// team's PostgreSQL server. Not thread-safe: its owner serialises use.
class LedgerStore {
  public:
    LedgerStore(std::unique_ptr<SqlConnection> connection, Dialect dialect);

    // Brings the schema to the newest version, one transaction per version.
    Status migrate();
    // Migrates up to `version` only (tests of the migrations).
    Status migrateTo(int version);
    Result<int> version();
    static int newestVersion();

    // Writes a batch in one transaction: its invoices (an identity already kept stays as it
    // is) and its events (an event id already kept is ignored). `sent`: the events came from
    // the team server, or are written to it.
    Status record(const LedgerBatch& batch, bool sent);

    // The events of these identities, latest first.
    Result<std::map<std::string, std::vector<LedgerEvent>>> eventsOf(
        const std::vector<std::string>& identities);
    Result<LedgerPage> search(const LedgerQuery& query);
    Result<std::int64_t> invoiceCount();
    // Forgets the invoices and their events.
    Status remove(const std::vector<std::string>& identities);

    // The outbox: events the team server does not have yet, oldest first, with their invoices.
    Result<LedgerBatch> unsent(std::int64_t limit);
    Status markSent(const std::vector<std::string>& eventIds);
    // The server's events after position `after` in its order, with their invoices; `last` is
    // set to the position of the last one given.
    Result<LedgerBatch> eventsAfter(std::int64_t after, std::int64_t limit, std::int64_t& last);

    // Small named values of the ledger itself.
    Result<std::string> value(const std::string& name);
    Status setValue(const std::string& name, const std::string& value);

    // The kind of the last failure.
    SqlError lastError() const { return lastError_; }
    SqlConnection& connection() { return *connection_; }

  private:
    Result<SqlRows> run(const std::string& sql, const std::vector<SqlValue>& values = {});
    // Runs `work` in one transaction, rolled back when it fails.
    template <typename Work>
    Status inTransaction(Work&& work);
    // Migrates one version up unless the schema is at `target` (then `finished`).
    Status migrateStep(int target, bool& finished);

    std::unique_ptr<SqlConnection> connection_;
    Dialect dialect_;
    const DialectStatements& sql_;
    SqlError lastError_;
};

}  // namespace fp::ledger
