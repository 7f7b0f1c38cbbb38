#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fp::ledger {

// An invoice as the ledger keeps it: by its identity (see invoice_identity.h), with what was
// known of it when it first left the program.
struct InvoiceRecord {
    std::string identity;
    std::string kind;  // "classic", "digital", "blockchain", "file"
    std::string type;
    std::string code;
    std::string number;
    std::string date;  // yyyy-mm-dd, or empty
    std::optional<std::int64_t> amountFen;
    std::string seller;
    std::string buyer;
    std::string fileName;  // the name only, never a folder
    std::string fileSha256;
};

// What happened to an invoice. Texts as stored.
namespace event {
inline constexpr char kPrinted[] = "printed";
inline constexpr char kSaved[] = "saved";        // in the merged PDF
inline constexpr char kExported[] = "exported";  // in a workbook
inline constexpr char kReimbursed[] = "reimbursed";
inline constexpr char kUnreimbursed[] = "unreimbursed";  // a mark taken back
}  // namespace event

struct LedgerEvent {
    std::string eventId;  // made where the event happened; the same on every copy of it
    std::string identity;
    std::string kind;
    std::string at;  // UTC, yyyy-mm-ddThh:mm:ss.zzzZ
    std::string deviceId;
    std::string userName;
    std::string batchId;  // one per print, save, export or marking
    std::string printer;
    std::optional<std::int64_t> sheets;
    std::string fileName;
    std::string note;
};

// What one print, save, export or marking writes, in one transaction.
struct LedgerBatch {
    std::vector<InvoiceRecord> invoices;
    std::vector<LedgerEvent> events;
};

// An invoice of the ledger with its events, latest first.
struct LedgerEntry {
    InvoiceRecord invoice;
    std::vector<LedgerEvent> events;
};

// The history window's search; empty fields do not narrow it.
struct LedgerQuery {
    std::string number;  // part of the number
    std::string seller;  // part of the seller's name
    std::string dateFrom;
    std::string dateTo;  // yyyy-mm-dd, both included
    std::optional<std::int64_t> minFen;
    std::optional<std::int64_t> maxFen;
    std::int64_t offset = 0;
    std::int64_t limit = 50;
};

struct LedgerPage {
    std::int64_t total = 0;
    std::vector<LedgerEntry> entries;
};

}  // namespace fp::ledger
