#pragma once

#include <string>
#include <vector>

namespace fp::ledger {

// The two back-ends' SQL where it differs; every other statement is written once, for both,
// in ledger_store.cpp.
enum class Dialect { Sqlite, Postgres };

struct DialectStatements {
    std::string begin;           // a write transaction
    std::string lockSchema;      // inside the migration's transaction: one migrator at a time
    std::string prepareVersion;  // makes sure the version can be read
    std::string readVersion;     // one row, one column: the schema version (0: none yet)
    std::string inList;          // "IN (...)" of one bound JSON array of texts
    std::string like;            // case-insensitive LIKE
    // The schema, one entry per version: each in one transaction, in order.
    std::vector<std::vector<std::string>> migrations;
};

const DialectStatements& statementsOf(Dialect dialect);

// The statement that records `version` as the schema's (the version is ours, never input).
std::string writeVersion(Dialect dialect, int version);

}  // namespace fp::ledger
