#include "engine/invoice_intake.h"

#include <QCryptographicHash>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>

#include "core/files/local_files.h"
#include "engine/document_kind.h"
#include "engine/engine_error.h"
#include "engine/pdf_parties.h"
#include "engine/stated_fields.h"

namespace fp::engine {

struct InvoiceIntake::Entry {
    std::string id;
    IntakeFile file;  // a bundle entry lets its bundle go once read
    std::atomic<bool> released{false};
    // Guarded by the intake's mutex. The bytes are in memory (`bytes`) or in the spool
    // (`spoolSlot`), never both for long and never neither once read.
    DocumentKind kind = DocumentKind::Pdf;
    std::shared_ptr<const QByteArray> bytes;
    std::uint64_t spoolSlot = 0;
    bool spilling = false;
    bool read = false;
    int pageCount = 0;
};

namespace {

int workerCount(int wanted) {
    if (wanted > 0) return wanted;
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

InvoiceIntake::InvoiceIntake(IntakeOptions options, ReadingHandler onReading)
    : options_(std::move(options)), onReading_(std::move(onReading)), spool_(options_.spoolParent) {
    ByteSpool::sweepLeftovers(options_.spoolParent);
    const int count = workerCount(options_.workers);
    for (int i = 0; i < count; ++i) workers_.emplace_back([this]() { work(); });
}

InvoiceIntake::~InvoiceIntake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        for (auto& [id, entry] : entries_) entry->released = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

std::vector<std::string> InvoiceIntake::enqueue(const std::vector<IntakeFile>& files,
                                                const ListedHandler& listed) {
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<std::string> ids;
    for (const IntakeFile& file : files) {
        auto entry = std::make_shared<Entry>();
        entry->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        entry->file = file;
        ids.push_back(entry->id);
        entries.push_back(std::move(entry));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries) entries_[entry->id] = entry;
    }
    if (listed) listed(ids);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries) jobs_.push_back([this, entry]() { read(entry); });
    }
    wake_.notify_all();
    return ids;
}

void InvoiceIntake::release(const std::vector<std::string>& ids) {
    std::vector<std::uint64_t> spooled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& id : ids) {
            auto found = entries_.find(id);
            if (found == entries_.end()) continue;
            Entry& entry = *found->second;
            entry.released = true;
            entry.file.bundle.reset();
            if (entry.bytes) keptTotal_ -= entry.bytes->size();
            entry.bytes.reset();
            if (entry.spoolSlot) spooled.push_back(entry.spoolSlot);
            entry.spoolSlot = 0;
            entries_.erase(found);
        }
    }
    for (std::uint64_t slot : spooled) spool_.remove(slot);
    // Queued readings of released files return at once when their turn comes; a spill running
    // now removes its slot when it finds the entry released.
}

bool InvoiceIntake::holds(const std::string& id) {
    return find(id) != nullptr;
}

std::shared_ptr<InvoiceIntake::Entry> InvoiceIntake::find(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second;
}

void InvoiceIntake::work() {
    while (true) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this]() { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void InvoiceIntake::keep(const std::shared_ptr<Entry>& entry,
                         std::shared_ptr<const QByteArray> bytes, int pageCount) {
    std::vector<std::shared_ptr<Entry>> victims;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry->read = true;
        entry->pageCount = pageCount;
        if (entry->released) return;
        entry->bytes = std::move(bytes);
        keptTotal_ += entry->bytes->size();
        keptOrder_.push_back(entry);
        // The oldest kept files go to disk; the file just read is last in line and stays.
        std::int64_t over = keptTotal_ - options_.keptBytes;
        while (over > 0 && keptOrder_.size() > 1) {
            auto oldest = keptOrder_.front().lock();
            keptOrder_.pop_front();
            if (!oldest || !oldest->bytes || oldest->spilling || oldest->released) continue;
            oldest->spilling = true;
            over -= oldest->bytes->size();
            victims.push_back(std::move(oldest));
        }
    }
    spill(victims);
}

// Writes the victims' bytes to the spool, outside the lock: the bytes stay in memory, and so
// can be laid out, until they are safely on disk. A file the spool cannot take stays in memory.
void InvoiceIntake::spill(const std::vector<std::shared_ptr<Entry>>& victims) {
    for (const auto& victim : victims) {
        std::shared_ptr<const QByteArray> bytes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bytes = victim->bytes;
        }
        auto slot = bytes ? spool_.put(*bytes) : Result<std::uint64_t>(Error{"released"});
        std::lock_guard<std::mutex> lock(mutex_);
        victim->spilling = false;
        if (!slot) {
            if (victim->bytes) {
                std::cerr << "[发票文件暂存失败] " << victim->file.file.Name << " " << slot.error()
                          << std::endl;
                keptOrder_.push_back(victim);
            }
            continue;
        }
        if (victim->released) {
            spool_.remove(slot.value());
            continue;
        }
        victim->spoolSlot = slot.value();
        keptTotal_ -= victim->bytes->size();
        victim->bytes.reset();
    }
}

namespace {

// A file's bytes as the intake keeps them: a kind drawn as PDF is read, kept and placed as that
// PDF from here on, with what its drawing noted.
// A file's bytes as the intake keeps them: a kind drawn as PDF is read, kept and placed as that
// PDF from here on, with what its drawing noted.
struct KeptFile {
    std::shared_ptr<const QByteArray> bytes;
    const DocumentKindInfo* given = nullptr;  // the kind the file is of
    DocumentKind kind = DocumentKind::Pdf;    // the kind it is kept as
    std::optional<DrawnAsPdf> drawn;
};

Result<KeptFile> keptFile(std::shared_ptr<const QByteArray> bytes, const std::string& name,
                          const IntakeOptions& options) {
    const auto kind = documentKindOf(*bytes, name);
    if (!kind) return Error{kind.error()};
    const DocumentKindInfo& info = documentKindInfo(kind.value());
    if (!info.drawAsPdf) return KeptFile{std::move(bytes), &info, kind.value(), std::nullopt};
    OpenOptions drawing = options.open;
    drawing.maxUnpackedBytes = std::min<qint64>(drawing.maxUnpackedBytes, options.maxFileBytes);
    auto made = info.drawAsPdf(*bytes, drawing);
    if (!made) return Error{made.error()};
    auto pdf = std::make_shared<const QByteArray>(std::move(made.value().pdf));
    return KeptFile{std::move(pdf), &info, DocumentKind::Pdf, std::move(made).value()};
}

// The bytes of a listed file: from disk, or from its bundle in memory.
Result<QByteArray> listedBytes(const IntakeFile& file, std::int64_t maxBytes) {
    if (!file.failure.empty()) return Error{file.failure};
    if (file.bundle) return file.bundle->read(file.entryIndex);
    auto bytes = readWholeFileBytes(file.file.Path, maxBytes);
    if (!bytes) return engineError(EngineError::FileUnreadable, bytes.error());
    return bytes;
}

}  // namespace

void InvoiceIntake::read(const std::shared_ptr<Entry>& entry) {
    if (entry->released) return;
    IntakeFile file;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file = entry->file;
        entry->file.bundle.reset();
    }
    auto bytes = listedBytes(file, options_.maxFileBytes);
    // The ledger knows a file without a readable code by its bytes.
    const std::string sha256 =
        bytes ? QCryptographicHash::hash(bytes.value(), QCryptographicHash::Sha256)
                    .toHex()
                    .toStdString()
              : std::string();
    file.bundle.reset();
    auto kept = bytes ? keptFile(std::make_shared<const QByteArray>(std::move(bytes).value()),
                                 file.file.Name, options_)
                      : Result<KeptFile>(Error{bytes.error()});
    InvoiceReading reading;
    if (!kept) {
        reading = unreadableReading(kept.error());
    } else if (KeptFile& held = kept.value(); held.given->readStated) {
        reading = pagelessReading(held.given->readStated(*held.bytes));
        reading.format = held.given->formatName;
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entry->kind = held.kind;
        }
        reading = readInvoice(*held.bytes, held.kind, options_.open, &entry->released);
        reading.format = held.given->formatName;
        // The text layer of a PDF as given; an OFD states its parties in its embedded data, and
        // the PDF it is drawn into is ours, not the issuer's.
        if (held.given->kind == DocumentKind::Pdf && reading.previewError.empty()) {
            reading.parties = readPdfParties(*held.bytes);
        }
        if (held.drawn) {
            reading.notes = std::move(held.drawn->notes);
            applyStatedFields(held.drawn->statedFields, reading);
        }
        if (reading.previewError.empty()) {
            keep(entry, std::move(held.bytes), static_cast<int>(reading.pages.size()));
        }
    }
    reading.sha256 = sha256;
    if (entry->released) return;
    onReading_(entry->id, reading);
}

Result<InvoiceSource> InvoiceIntake::source(const std::string& id) {
    InvoiceSource source;
    std::uint64_t slot = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = entries_.find(id);
        if (found == entries_.end()) return Error{"没有这个发票文件"};
        const Entry& entry = *found->second;
        if (!entry.read || entry.pageCount == 0) return Error{"发票文件没有可用的页面"};
        source.kind = entry.kind;
        source.pageCount = entry.pageCount;
        source.bytes = entry.bytes;
        slot = entry.spoolSlot;
    }
    if (source.bytes) return source;
    auto spooled = spool_.get(slot);
    if (!spooled) return engineError(EngineError::FileGone, spooled.error());
    source.bytes = std::make_shared<const QByteArray>(std::move(spooled).value());
    return source;
}

}  // namespace fp::engine
