#include "ledger/ledger_dialect.h"

namespace fp::ledger {
namespace {

// Version 1: invoices and their events. Version 2: events carry an id of their own and
// whether the team server has them (the outbox), and the ledger keeps small named values
// (how far the server's events have been read). Version 3: the indexes the history window's
// searches and the outbox's order need.
const char* kInvoices = R"(CREATE TABLE invoices (
  identity TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  invoice_type TEXT NOT NULL DEFAULT '',
  invoice_code TEXT NOT NULL DEFAULT '',
  invoice_number TEXT NOT NULL DEFAULT '',
  invoice_date TEXT NOT NULL DEFAULT '',
  amount_fen BIGINT,
  seller TEXT NOT NULL DEFAULT '',
  buyer TEXT NOT NULL DEFAULT '',
  file_name TEXT NOT NULL DEFAULT '',
  file_sha256 TEXT NOT NULL DEFAULT '',
  first_at TEXT NOT NULL,
  last_at TEXT NOT NULL))";

const char* kEventColumns = R"(
  identity TEXT NOT NULL REFERENCES invoices(identity) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  at TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  batch_id TEXT NOT NULL DEFAULT '',
  printer TEXT NOT NULL DEFAULT '',
  sheets BIGINT,
  file_name TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '')";

const std::vector<std::string> kVersion3 = {
    "CREATE INDEX invoices_last_at ON invoices(last_at)",
    "CREATE INDEX invoices_number ON invoices(invoice_number)",
    // The amount and the order beside the date: a date range with an amount range is
    // answered from this index alone.
    "CREATE INDEX invoices_date ON invoices(invoice_date, amount_fen, last_at)",
    "CREATE INDEX invoices_amount ON invoices(amount_fen)",
    "CREATE INDEX events_unsent ON events(sent, id)",
};

DialectStatements sqlite() {
    DialectStatements s;
    s.begin = "BEGIN IMMEDIATE";
    s.lockSchema = "SELECT 1";
    s.prepareVersion = "SELECT 1";
    s.readVersion = "PRAGMA user_version";
    s.inList = "IN (SELECT value FROM json_each(?))";
    s.like = "LIKE";
    s.migrations = {
        {kInvoices,
         std::string("CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT,") + kEventColumns +
             ")",
         "CREATE INDEX events_identity ON events(identity, at)"},
        {"ALTER TABLE events ADD COLUMN event_id TEXT",
         "UPDATE events SET event_id = lower(hex(randomblob(16))) WHERE event_id IS NULL",
         "CREATE UNIQUE INDEX events_event_id ON events(event_id)",
         "ALTER TABLE events ADD COLUMN sent INTEGER NOT NULL DEFAULT 0",
         "CREATE TABLE ledger_values (name TEXT PRIMARY KEY, value TEXT NOT NULL)"},
        kVersion3,
    };
    return s;
}

DialectStatements postgres() {
    DialectStatements s;
    s.begin = "BEGIN";
    s.lockSchema = "SELECT pg_advisory_xact_lock(727011)";
    s.prepareVersion = "CREATE TABLE IF NOT EXISTS ledger_schema (version INTEGER NOT NULL)";
    s.readVersion = "SELECT coalesce(max(version), 0) FROM ledger_schema";
    s.inList = "IN (SELECT jsonb_array_elements_text(?::jsonb))";
    s.like = "ILIKE";
    s.migrations = {
        {kInvoices,
         std::string("CREATE TABLE events (id BIGSERIAL PRIMARY KEY,") + kEventColumns + ")",
         "CREATE INDEX events_identity ON events(identity, at)"},
        {"ALTER TABLE events ADD COLUMN event_id TEXT",
         "UPDATE events SET event_id = md5(random()::text || id::text) WHERE event_id IS NULL",
         "CREATE UNIQUE INDEX events_event_id ON events(event_id)",
         "ALTER TABLE events ADD COLUMN sent INTEGER NOT NULL DEFAULT 0",
         "CREATE TABLE ledger_values (name TEXT PRIMARY KEY, value TEXT NOT NULL)"},
        kVersion3,
    };
    return s;
}

}  // namespace

const DialectStatements& statementsOf(Dialect dialect) {
    static const DialectStatements lite = sqlite();
    static const DialectStatements pg = postgres();
    return dialect == Dialect::Sqlite ? lite : pg;
}

std::string writeVersion(Dialect dialect, int version) {
    // SQLite's pragma takes no bound value.
    if (dialect == Dialect::Sqlite) return "PRAGMA user_version = " + std::to_string(version);
    return "INSERT INTO ledger_schema (version) VALUES (" + std::to_string(version) + ")";
}

}  // namespace fp::ledger
