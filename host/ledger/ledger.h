#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ledger/ledger_store.h"
#include "ledger/pg_connection.h"

namespace fp::ledger {

struct LedgerOptions {
    std::string folder;  // the program folder; the database is ledger.sqlite in it
    std::string deviceId;
    std::string userName;
    std::optional<ServerSettings> team;
    // A notice for the user: level "info", "warning" or "error", and its text. Called on any
    // thread.
    std::function<void(const std::string& level, const std::string& text)> notify;
    // Events arrived from colleagues: rows' marks may have changed. Called on any thread.
    std::function<void()> changed;
    // How long the worker waits before it retries a failed write or asks the server again.
    std::chrono::milliseconds retryEvery{5000};
};

// What an event says beside its kind.
struct EventDetail {
    std::string printer;
    std::optional<std::int64_t> sheets;
    std::string fileName;
    std::string note;
};

// The invoice ledger of this machine, and the outbox to the team's server when one is set.
// Writes go to the SQLite file first; a write that fails is kept in memory, in order, and
// retried (by the next write and by the worker), never reported as done. A damaged file is
// set aside under a new name and a new one started. Events are sent to the server in order
// when it answers; colleagues' events are read back into the local file. Thread-safe.
class Ledger {
  public:
    explicit Ledger(LedgerOptions options);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    static std::string fileName() { return "ledger.sqlite"; }
    std::string path() const;

    // One event of `kind` per invoice (each identity once), as one batch. Fails, with the
    // notice's text, when the batch could not be written yet; it is kept and retried.
    Status record(const std::string& kind, const std::vector<InvoiceRecord>& invoices,
                  const EventDetail& detail);
    // Events for invoices the ledger keeps already (marking from the history window).
    Status recordKept(const std::string& kind, const std::vector<std::string>& identities,
                      const EventDetail& detail);

    Result<std::map<std::string, std::vector<LedgerEvent>>> eventsOf(
        const std::vector<std::string>& identities);
    Result<LedgerPage> search(const LedgerQuery& query);
    Result<std::int64_t> invoiceCount();
    // Deletes the invoices and their events here; with a team server, they stay deleted here
    // when the server's events are read back (the server keeps them).
    Status remove(const std::vector<std::string>& identities);

    // Batches waiting to be written (kept in memory).
    std::size_t pendingBatches();
    // Runs the worker's round now and waits for it: pending writes, then the server.
    void syncNow();
    const std::string& deviceId() const { return options_.deviceId; }

  private:
    // Under mutex_: opens the file when it is not open, setting a damaged one aside.
    bool ensureOpen();
    void setAside(const std::string& why);
    // Under mutex_: writes the pending batches in order, as far as it can.
    Status flushPending();
    void work();
    void syncTeam();
    // Under mutex_: leaves out of a batch read from the server the events of invoices this
    // machine deleted after them.
    void dropDeleted(LedgerBatch& batch);
    void notify(const std::string& level, const std::string& text);

    LedgerOptions options_;
    std::mutex mutex_;
    std::unique_ptr<LedgerStore> local_;
    std::deque<LedgerBatch> pending_;
    bool failing_ = false;

    // The worker's.
    std::unique_ptr<LedgerStore> server_;
    bool serverDown_ = false;

    std::mutex workMutex_;
    std::condition_variable wake_;
    bool kicked_ = false;
    bool stopping_ = false;
    std::uint64_t roundsStarted_ = 0;
    std::uint64_t roundsDone_ = 0;
    std::condition_variable roundDone_;
    std::thread worker_;
};

// When and by whom: the time now (UTC, ISO with milliseconds), a new id, the system's user.
std::string ledgerNow();
std::string newLedgerId();
std::string systemUserName();

}  // namespace fp::ledger
