#include "app/ledger_link.h"

#include <QDateTime>
#include <cmath>

#include "core/files/local_files.h"
#include "ledger/invoice_identity.h"

namespace fp {
namespace {

constexpr char kNotReadyText[] = "历史记录尚未就绪";

// Fields one file of an invoice lacks are taken from another file of it (an XML names the
// parties a PDF may not).
void fillBlanks(ledger::InvoiceRecord& into, const ledger::InvoiceRecord& from) {
    for (auto [mine, theirs] : {std::pair{&into.type, &from.type},
                                {&into.code, &from.code},
                                {&into.number, &from.number},
                                {&into.date, &from.date},
                                {&into.seller, &from.seller},
                                {&into.buyer, &from.buyer}}) {
        if (mine->empty()) *mine = *theirs;
    }
    if (!into.amountFen) into.amountFen = from.amountFen;
}

}  // namespace

void LedgerLink::start(ledger::LedgerOptions options) {
    auto made = std::make_shared<ledger::Ledger>(options);
    std::lock_guard<std::mutex> lock(mutex_);
    team_ = options.team;
    ledger_ = std::move(made);
}

void LedgerLink::stop() {
    std::shared_ptr<ledger::Ledger> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone = std::move(ledger_);
    }
}

void LedgerLink::keepClosed() {
    closed_ = true;
}

std::optional<ledger::ServerSettings> LedgerLink::team() {
    std::lock_guard<std::mutex> lock(mutex_);
    return team_;
}

std::shared_ptr<ledger::Ledger> LedgerLink::ledger() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ledger_;
}

void LedgerLink::listed(const std::string& id, const std::string& fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_[id] = baseName(fileName);
}

std::string LedgerLink::read(const std::string& id, const engine::InvoiceReading& reading) {
    const engine::InvoiceFields& f = reading.fields;
    const ledger::Identity identity = ledger::invoiceIdentity(
        {reading.recognized, f.type, f.code, f.number, f.qrText, reading.sha256});
    ledger::InvoiceRecord record;
    record.identity = identity.text();
    record.kind = identity.kind;
    if (reading.recognized) {
        record.type = f.type;
        record.code = f.code;
        record.number = f.number;
        record.date = f.date;
        if (std::isfinite(f.amount) && std::fabs(f.amount) < 1e13) {
            record.amountFen = std::llround(f.amount * 100);
        }
    }
    record.seller = reading.parties.seller.name;
    record.buyer = reading.parties.buyer.name;
    record.fileSha256 = reading.sha256;
    std::lock_guard<std::mutex> lock(mutex_);
    auto name = names_.find(id);
    if (name != names_.end()) record.fileName = name->second;
    files_[id] = record;
    return record.identity;
}

void LedgerLink::released(const std::vector<std::string>& ids) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& id : ids) {
        names_.erase(id);
        files_.erase(id);
    }
}

Status LedgerLink::recordFiles(const std::string& kind, const std::vector<std::string>& fileIds,
                               const ledger::EventDetail& detail) {
    if (closed_) return ok();
    std::vector<ledger::InvoiceRecord> invoices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& id : fileIds) {
            auto found = files_.find(id);
            if (found == files_.end() || found->second.identity.empty()) continue;
            ledger::InvoiceRecord record = found->second;
            for (const auto& [other, held] : files_) {
                if (other != id && held.identity == record.identity) fillBlanks(record, held);
            }
            invoices.push_back(std::move(record));
        }
    }
    if (invoices.empty()) return ok();
    auto kept = ledger();
    if (!kept) return Error{kNotReadyText};
    return kept->record(kind, invoices, detail);
}

LedgerLink::Json LedgerLink::eventJson(const ledger::LedgerEvent& e, const std::string& own) {
    const QDateTime at = QDateTime::fromString(QString::fromStdString(e.at), Qt::ISODateWithMs);
    Json json{{"kind", e.kind},
              {"at", e.at},
              {"date", at.isValid() ? at.toLocalTime().toString("yyyy-MM-dd").toStdString()
                                    : e.at.substr(0, 10)},
              {"user", e.userName},
              {"colleague", !e.deviceId.empty() && e.deviceId != own}};
    if (!e.printer.empty()) json["printer"] = e.printer;
    if (e.sheets) json["sheets"] = *e.sheets;
    if (!e.fileName.empty()) json["fileName"] = e.fileName;
    if (!e.note.empty()) json["note"] = e.note;
    return json;
}

Result<LedgerLink::Json> LedgerLink::marks(const std::vector<std::string>& identities) {
    if (closed_) return Json::object();
    auto kept = ledger();
    if (!kept) return Error{kNotReadyText};
    auto found = kept->eventsOf(identities);
    if (!found) return Error{found.error()};
    Json marks = Json::object();
    for (const auto& [identity, events] : found.value()) {
        Json list = Json::array();
        for (const auto& e : events) list.push_back(eventJson(e, kept->deviceId()));
        marks[identity] = std::move(list);
    }
    return marks;
}

Result<LedgerLink::Json> LedgerLink::search(const ledger::LedgerQuery& query) {
    auto kept = ledger();
    if (!kept) return Error{kNotReadyText};
    auto page = kept->search(query);
    if (!page) return Error{page.error()};
    Json entries = Json::array();
    for (const auto& entry : page.value().entries) {
        const auto& r = entry.invoice;
        Json events = Json::array();
        for (const auto& e : entry.events) events.push_back(eventJson(e, kept->deviceId()));
        Json json{{"identity", r.identity},    {"kind", r.kind},
                  {"invoiceType", r.type},     {"invoiceCode", r.code},
                  {"invoiceNumber", r.number}, {"invoiceDate", r.date},
                  {"seller", r.seller},        {"buyer", r.buyer},
                  {"fileName", r.fileName},    {"events", std::move(events)}};
        if (r.amountFen) json["invoiceAmountFen"] = *r.amountFen;
        entries.push_back(std::move(json));
    }
    return Json{{"total", page.value().total}, {"entries", std::move(entries)}};
}

Status LedgerLink::markReimbursed(const std::vector<std::string>& identities, bool reimbursed,
                                  const std::string& note) {
    auto kept = ledger();
    if (!kept) return Error{kNotReadyText};
    if (identities.empty()) return Error{"请先选择要标记的发票"};
    return kept->recordKept(reimbursed ? ledger::event::kReimbursed : ledger::event::kUnreimbursed,
                            identities, {"", {}, "", note});
}

Status LedgerLink::remove(const std::vector<std::string>& identities) {
    auto kept = ledger();
    if (!kept) return Error{kNotReadyText};
    if (identities.empty()) return Error{"请先选择要删除的记录"};
    return kept->remove(identities);
}

Result<LedgerLink::Json> LedgerLink::info() {
    auto kept = ledger();
    if (!kept) return Error{kNotReadyText};
    auto count = kept->invoiceCount();
    if (!count) return Error{count.error()};
    Json json{{"count", count.value()}, {"path", kept->path()}};
    if (auto server = team()) {
        json["team"] = server->user + "@" + server->host + ":" + std::to_string(server->port) +
                       "/" + server->database;
    }
    return json;
}

}  // namespace fp
