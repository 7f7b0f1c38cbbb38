#include "ledger/ledger.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>
#include <set>

#include "core/files/local_files.h"
#include "ledger/sqlite_connection.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace fp::ledger {
namespace {

// How far back each read of the server's events starts again: an event whose transaction
// commits after a later one is still read.
constexpr std::int64_t kPullOverlap = 200;
constexpr std::int64_t kChunk = 500;
constexpr char kPulledName[] = "team.pulled";
// Beside an identity: when this machine deleted it.
constexpr char kDeletedPrefix[] = "deleted:";

}  // namespace

std::string ledgerNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string newLedgerId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string systemUserName() {
#ifndef _WIN32
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) {
        return entry->pw_name;
    }
#endif
    for (const char* name : {"USERNAME", "USER"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value.toStdString();
    }
    return "";
}

Ledger::Ledger(LedgerOptions options) : options_(std::move(options)) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ensureOpen();
    }
    worker_ = std::thread([this]() { work(); });
}

Ledger::~Ledger() {
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
    // A last try, so a batch that waited for the disk is not lost at exit when it can be had.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_.empty()) (void)flushPending();
    // Keeps the query planner's statistics fresh, as SQLite advises at closing.
    if (local_) (void)local_->connection().run("PRAGMA optimize", {});
}

std::string Ledger::path() const {
    return joinPath(options_.folder, fileName());
}

void Ledger::notify(const std::string& level, const std::string& text) {
    if (options_.notify) options_.notify(level, text);
}

void Ledger::setAside(const std::string& why) {
    local_.reset();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString from = QString::fromStdString(path());
    QString to = QString::fromStdString(joinPath(options_.folder, "ledger.damaged-")) + stamp +
                 QStringLiteral(".sqlite");
    for (int n = 2; QFile::exists(to); ++n) {
        to = QString::fromStdString(joinPath(options_.folder, "ledger.damaged-")) + stamp +
             QStringLiteral("-%1.sqlite").arg(n);
    }
    if (!QFile::rename(from, to)) {
        notify("error",
               "历史记录数据库已损坏（" + why + "），且无法改名另存，请关闭程序后检查 " + path());
        return;
    }
    // Its log files belong to it: they go with it rather than be replayed into the new file.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (QFile::exists(from + suffix)) QFile::rename(from + suffix, to + suffix);
    }
    notify("warning", "历史记录数据库已损坏（" + why + "），已另存为 " +
                          baseName(to.toStdString()) + "，并新建了一个数据库");
}

bool Ledger::ensureOpen() {
    if (local_) return true;
    auto opened = SqliteConnection::open(path());
    std::unique_ptr<LedgerStore> store;
    Status ready = opened ? Status(ok()) : Status(Error{opened.error()});
    SqlFailure kind = SqlFailure::Unavailable;
    if (opened) {
        store = std::make_unique<LedgerStore>(std::move(opened).value(), Dialect::Sqlite);
        ready = store->migrate();
        kind = store->lastError().kind;
    } else if (opened.error().find("not a database") != std::string::npos ||
               opened.error().find("malformed") != std::string::npos) {
        kind = SqlFailure::Damaged;
    }
    if (ready) {
        local_ = std::move(store);
        return true;
    }
    if (kind == SqlFailure::Damaged) {
        store.reset();
        setAside(ready.error());
        return ensureOpen();
    }
    return false;
}

Status Ledger::flushPending() {
    while (!pending_.empty()) {
        if (!ensureOpen()) return Error{"无法打开历史记录数据库 " + path()};
        auto written = local_->record(pending_.front(), false);
        if (!written) {
            if (local_->lastError().kind == SqlFailure::Damaged) {
                setAside(written.error());
                continue;
            }
            return written;
        }
        pending_.pop_front();
    }
    return ok();
}

Status Ledger::record(const std::string& kind, const std::vector<InvoiceRecord>& invoices,
                      const EventDetail& detail) {
    LedgerBatch batch;
    const std::string batchId = newLedgerId();
    const std::string at = ledgerNow();
    std::set<std::string> seen;
    for (const InvoiceRecord& invoice : invoices) {
        if (invoice.identity.empty() || !seen.insert(invoice.identity).second) continue;
        batch.invoices.push_back(invoice);
        LedgerEvent e;
        e.eventId = newLedgerId();
        e.identity = invoice.identity;
        e.kind = kind;
        e.at = at;
        e.deviceId = options_.deviceId;
        e.userName = options_.userName;
        e.batchId = batchId;
        e.printer = detail.printer;
        e.sheets = detail.sheets;
        e.fileName = detail.fileName;
        e.note = detail.note;
        batch.events.push_back(std::move(e));
    }
    if (batch.events.empty()) return ok();
    Status written = ok();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(batch));
        written = flushPending();
        if (!written) {
            failing_ = true;
            written =
                Error{"历史记录暂未写入（" + written.error() + "），" +
                      std::to_string(pending_.size()) + " 批记录已保留在内存中，程序会自动重试"};
        } else {
            failing_ = false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        kicked_ = true;
    }
    wake_.notify_all();
    return written;
}

Status Ledger::recordKept(const std::string& kind, const std::vector<std::string>& identities,
                          const EventDetail& detail) {
    std::vector<InvoiceRecord> invoices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ensureOpen()) return Error{"无法打开历史记录数据库 " + path()};
        // Only invoices still kept: an event of one deleted meanwhile could never be written
        // and would hold up every batch behind it.
        auto kept = local_->eventsOf(identities);
        if (!kept) return Error{kept.error()};
        for (const auto& [identity, events] : kept.value()) {
            InvoiceRecord r;
            r.identity = identity;
            invoices.push_back(std::move(r));
        }
    }
    if (invoices.empty()) return Error{"所选发票已不在历史记录中"};
    return record(kind, invoices, detail);
}

Result<std::map<std::string, std::vector<LedgerEvent>>> Ledger::eventsOf(
    const std::vector<std::string>& identities) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureOpen()) return Error{"无法打开历史记录数据库 " + path()};
    auto found = local_->eventsOf(identities);
    // Batches still waiting count as well: the user sees what happened, written or not.
    if (!found) return found;
    std::set<std::string> wanted(identities.begin(), identities.end());
    // Oldest first, each put in front: the newest ends up first.
    for (auto batch = pending_.begin(); batch != pending_.end(); ++batch) {
        for (const LedgerEvent& e : batch->events) {
            if (wanted.count(e.identity)) {
                auto& list = found.value()[e.identity];
                list.insert(list.begin(), e);
            }
        }
    }
    return found;
}

Result<LedgerPage> Ledger::search(const LedgerQuery& query) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureOpen()) return Error{"无法打开历史记录数据库 " + path()};
    return local_->search(query);
}

Result<std::int64_t> Ledger::invoiceCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureOpen()) return Error{"无法打开历史记录数据库 " + path()};
    return local_->invoiceCount();
}

Status Ledger::remove(const std::vector<std::string>& identities) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureOpen()) return Error{"无法打开历史记录数据库 " + path()};
    auto removed = local_->remove(identities);
    if (!removed || !options_.team) return removed;
    // The team's server keeps its records; what this machine deleted stays deleted when the
    // server's events are read back, unless a colleague records the invoice again later.
    const std::string at = ledgerNow();
    for (const std::string& identity : identities) {
        auto kept = local_->setValue(kDeletedPrefix + identity, at);
        if (!kept) return kept;
    }
    return ok();
}

void Ledger::dropDeleted(LedgerBatch& batch) {
    std::map<std::string, std::string> deletedAt;
    for (const LedgerEvent& e : batch.events) {
        if (deletedAt.count(e.identity)) continue;
        auto at = local_->value(kDeletedPrefix + e.identity);
        deletedAt[e.identity] = at ? at.value() : std::string();
    }
    std::vector<LedgerEvent> kept;
    std::set<std::string> identities;
    for (LedgerEvent& e : batch.events) {
        const std::string& deleted = deletedAt[e.identity];
        if (!deleted.empty() && e.at <= deleted) continue;
        identities.insert(e.identity);
        kept.push_back(std::move(e));
    }
    batch.events = std::move(kept);
    std::vector<InvoiceRecord> invoices;
    for (InvoiceRecord& r : batch.invoices) {
        if (identities.count(r.identity)) invoices.push_back(std::move(r));
    }
    batch.invoices = std::move(invoices);
}

std::size_t Ledger::pendingBatches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

void Ledger::syncNow() {
    std::unique_lock<std::mutex> lock(workMutex_);
    // A round that starts after this call has run: the next one to start.
    const std::uint64_t target = roundsStarted_ + 1;
    kicked_ = true;
    wake_.notify_all();
    roundDone_.wait(lock, [&]() { return roundsDone_ >= target || stopping_; });
}

void Ledger::work() {
    std::unique_lock<std::mutex> lock(workMutex_);
    for (;;) {
        wake_.wait_for(lock, options_.retryEvery, [&]() { return kicked_ || stopping_; });
        if (stopping_) break;
        kicked_ = false;
        ++roundsStarted_;
        lock.unlock();
        {
            std::lock_guard<std::mutex> local(mutex_);
            if (!pending_.empty()) {
                const bool wasFailing = failing_;
                if (flushPending()) {
                    failing_ = false;
                    if (wasFailing) notify("info", "历史记录已补写完成");
                }
            }
        }
        if (options_.team) syncTeam();
        lock.lock();
        ++roundsDone_;
        roundDone_.notify_all();
    }
    roundDone_.notify_all();
}

void Ledger::syncTeam() {
    auto down = [&](const std::string& why) {
        server_.reset();
        if (!serverDown_) {
            notify("warning",
                   "团队台账服务器暂时无法连接（" + why + "），记录已保存在本机，连上后会自动补传");
        }
        serverDown_ = true;
    };
    if (!server_) {
        auto opened = PgConnection::open(*options_.team);
        if (!opened) return down(opened.error());
        auto store = std::make_unique<LedgerStore>(std::move(opened).value(), Dialect::Postgres);
        auto migrated = store->migrate();
        if (!migrated) return down(migrated.error());
        server_ = std::move(store);
    }
    // Send what the server has not seen, in order; it ignores ids it has already.
    for (;;) {
        Result<LedgerBatch> unsent = Error{""};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ensureOpen()) return;
            unsent = local_->unsent(kChunk);
        }
        if (!unsent || unsent.value().events.empty()) break;
        auto sent = server_->record(unsent.value(), true);
        if (!sent) return down(sent.error());
        std::vector<std::string> ids;
        for (const LedgerEvent& e : unsent.value().events) ids.push_back(e.eventId);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!local_ || !local_->markSent(ids)) return;
    }
    // Read back what colleagues did: from a little before where the last round ended (an event
    // committed late below it is read too), chunk by chunk to the server's end.
    std::int64_t kept = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ensureOpen()) return;
        auto stored = local_->value(kPulledName);
        if (!stored) return;
        kept = stored.value().empty() ? 0 : std::stoll(stored.value());
    }
    bool colleagues = false;
    for (std::int64_t from = std::max<std::int64_t>(0, kept - kPullOverlap);;) {
        std::int64_t last = from;
        auto pulled = server_->eventsAfter(from, kChunk, last);
        if (!pulled) return down(pulled.error());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!local_) return;
            dropDeleted(pulled.value());
            if (!local_->record(pulled.value(), true)) return;
            if (last > kept) {
                if (!local_->setValue(kPulledName, std::to_string(last))) return;
                kept = last;
                // Only what lies past the old end is news.
                for (const LedgerEvent& e : pulled.value().events) {
                    if (e.deviceId != options_.deviceId) colleagues = true;
                }
            }
        }
        if (static_cast<std::int64_t>(pulled.value().events.size()) < kChunk) break;
        from = last;
    }
    if (serverDown_) notify("info", "已重新连上团队台账服务器，本机记录已补传");
    serverDown_ = false;
    if (colleagues && options_.changed) options_.changed();
}

}  // namespace fp::ledger
