#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "engine/recognition/invoice_reading.h"
#include "ledger/ledger.h"

namespace fp {

// The ledger as the page meets it: what each read file is to the ledger (its identity and the
// fields kept beside it), the events of the files that leave the program, and the history
// window's searches and marks. Until start() every operation fails with "历史记录尚未就绪".
// Thread-safe.
class LedgerLink {
  public:
    using Json = nlohmann::ordered_json;

    // Opens the ledger; the team's server when `team` is set.
    void start(ledger::LedgerOptions options);
    void stop();
    // For a run that leaves the ledger as it is (the batch command's `--no-ledger`): the file is
    // never opened, files leave unrecorded and no invoice has marks.
    void keepClosed();
    // The team server in use, or none.
    std::optional<ledger::ServerSettings> team();

    // A file was listed under `id` with its name, then read: its identity for the page.
    void listed(const std::string& id, const std::string& fileName);
    std::string read(const std::string& id, const engine::InvoiceReading& reading);
    void released(const std::vector<std::string>& ids);

    // One event of `kind` for the invoices of these files, as one batch.
    Status recordFiles(const std::string& kind, const std::vector<std::string>& fileIds,
                       const ledger::EventDetail& detail);

    // The page's operations.
    Result<Json> marks(const std::vector<std::string>& identities);
    Result<Json> search(const ledger::LedgerQuery& query);
    Status markReimbursed(const std::vector<std::string>& identities, bool reimbursed,
                          const std::string& note);
    Status remove(const std::vector<std::string>& identities);
    Result<Json> info();

    // An event as the page shows it (the local date, whether a colleague did it).
    static Json eventJson(const ledger::LedgerEvent& event, const std::string& ownDevice);

  private:
    std::shared_ptr<ledger::Ledger> ledger();

    std::mutex mutex_;
    std::shared_ptr<ledger::Ledger> ledger_;
    std::atomic<bool> closed_{false};
    std::optional<ledger::ServerSettings> team_;
    std::map<std::string, std::string> names_;
    std::map<std::string, ledger::InvoiceRecord> files_;
};

}  // namespace fp
