#include "engine/intake/invoice_intake.h"

#include <QCryptographicHash>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <iostream>
#include <limits>
#include <optional>

#include "core/files/local_files.h"
#include "engine/common/drawing_turns.h"
#include "engine/common/engine_error.h"
#include "engine/common/thread_priority.h"
#include "engine/common/usable_cores.h"
#include "engine/kinds/document_kind.h"
#include "engine/kinds/pdf/pdf_attachments.h"
#include "engine/kinds/xml/einvoice_xml.h"
#include "engine/recognition/reading_bounds.h"
#include "engine/stated/pdf_page_facts.h"
#include "engine/stated/pdf_parties.h"
#include "engine/stated/stated_fields.h"

namespace fp::engine {

struct InvoiceIntake::Entry {
    std::string id;
    IntakeFile file;  // without its listed bundle: `bundle` stands for it
    std::atomic<bool> released{false};
    // Guarded by the intake's mutex. The bytes are in memory (`bytes`), in the spool
    // (`spoolSlot`) or, for a bundle's entry read as it is (`inBundle`), in its bundle; never
    // in two for long and never in none once read.
    DocumentKind kind = DocumentKind::Pdf;
    std::shared_ptr<const QByteArray> bytes;
    std::uint64_t spoolSlot = 0;
    std::shared_ptr<KeptBundle> bundle;  // set while the entry reads or keeps its bytes from it
    bool inBundle = false;
    bool spilling = false;
    bool read = false;
    int pageCount = 0;
};

// A bundle's own bytes, held for its entries: in memory as the opened archive, or out of it, in
// the spool (a dropped bundle) or in the bundle around it.
struct InvoiceIntake::KeptBundle {
    // Guarded by the intake's mutex.
    std::shared_ptr<const ZipArchive> archive;  // null while out of memory
    std::shared_ptr<KeptBundle> outer;          // the bundle it is an entry of; null: dropped
    std::uint64_t indexInOuter = 0;
    std::uint64_t spoolSlot = 0;  // once spooled, the slot stays until no one uses it
    std::int64_t size = 0;
    int users = 0;  // entries and inner bundles not let go
    bool spilling = false;
};

namespace {

// Qt PDF draws one page at a time for the whole process: two readers more than the cores keep
// every core scanning while one reader waits for that lock (300 real invoices held to two
// cores: read in 13.2 s with four readers, 16.1 s with two). Outside the drawings, only as many
// as there are cores work at once, the earliest files first (ReaderSlots).
int workerCount(int wanted) {
    return wanted > 0 ? wanted : usableCores() + 2;
}

}  // namespace

InvoiceIntake::InvoiceIntake(IntakeOptions options, ReadingHandler onReading)
    : options_(std::move(options)),
      onReading_(std::move(onReading)),
      spool_(options_.spoolParent, options_.maxSpoolBytes),
      slots_(usableCores()) {
    ByteSpool::sweepLeftovers(options_.spoolParent);
    const int count = workerCount(options_.workers);
    for (int i = 0; i < count; ++i) {
        workers_.emplace_back([this]() {
            // Below the window and the preview's drawings: what the user looks at goes first.
            lowerThisThreadsPriority(kReaderNice);
            work();
        });
    }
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
    std::vector<Kept> victims;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::map<const ListedBundle*, std::shared_ptr<KeptBundle>> bundles;
        for (const IntakeFile& file : files) {
            auto entry = std::make_shared<Entry>();
            entry->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            entry->file = file;
            entry->file.bundle.reset();
            if (file.bundle) {
                entry->bundle = keptBundle(file.bundle, bundles);
                ++entry->bundle->users;
            }
            ids.push_back(entry->id);
            entries_[entry->id] = entry;
            entries.push_back(std::move(entry));
        }
        victims = overCap();
    }
    spill(victims);
    if (listed) listed(ids);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries) jobs_.push_back([this, entry]() { read(entry); });
    }
    wake_.notify_all();
    return ids;
}

// Bundles are held from their listing on: the listing reads them from disk into memory.
std::shared_ptr<InvoiceIntake::KeptBundle> InvoiceIntake::keptBundle(
    const std::shared_ptr<const ListedBundle>& listed,
    std::map<const ListedBundle*, std::shared_ptr<KeptBundle>>& made) {
    auto& held = made[listed.get()];
    if (held) return held;
    held = std::make_shared<KeptBundle>();
    held->archive = listed->archive;
    held->size = listed->archive->bytes().size();
    if (listed->outer) {
        held->outer = keptBundle(listed->outer, made);
        ++held->outer->users;
        held->indexInOuter = listed->indexInOuter;
    }
    keptTotal_ += held->size;
    keptOrder_.push_back({{}, held});
    return held;
}

void InvoiceIntake::unuse(std::shared_ptr<KeptBundle>& bundle,
                          std::vector<std::uint64_t>& spooled) {
    if (!bundle) return;
    if (--bundle->users == 0) {
        if (bundle->archive) keptTotal_ -= bundle->size;
        bundle->archive.reset();
        if (bundle->spoolSlot) spooled.push_back(bundle->spoolSlot);
        bundle->spoolSlot = 0;
        unuse(bundle->outer, spooled);
    }
    bundle.reset();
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
            unuse(entry.bundle, spooled);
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
            // Files are taken in the order they were listed: their drawings go in that order.
            setDrawingRank(static_cast<std::int64_t>(jobsTaken_++));
        }
        const ReaderSlots::Held slot(slots_);
        job();
    }
}

std::vector<InvoiceIntake::Kept> InvoiceIntake::overCap() {
    std::vector<Kept> victims;
    std::int64_t over = keptTotal_ - options_.keptBytes;
    while (over > 0 && keptOrder_.size() > 1) {
        Kept oldest = keptOrder_.front();
        keptOrder_.pop_front();
        if (auto entry = oldest.entry.lock()) {
            if (!entry->bytes || entry->spilling || entry->released) continue;
            entry->spilling = true;
            over -= entry->bytes->size();
        } else if (auto bundle = oldest.bundle.lock()) {
            if (!bundle->archive || bundle->spilling || bundle->users == 0) continue;
            bundle->spilling = true;
            over -= bundle->size;
        } else {
            continue;
        }
        victims.push_back(std::move(oldest));
    }
    return victims;
}

bool InvoiceIntake::keep(const std::shared_ptr<Entry>& entry,
                         std::shared_ptr<const QByteArray> bytes, int pageCount) {
    std::vector<Kept> victims;
    std::vector<std::uint64_t> unused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry->read = true;
        entry->pageCount = pageCount;
        if (entry->released) return true;
        if (entry->bundle && !bytes) {
            // Read as the bundle holds it: inflated again when laid out.
            entry->inBundle = true;
            return true;
        }
        unuse(entry->bundle, unused);
        const std::int64_t over = keptTotal_ + bytes->size() - options_.keptBytes;
        if (over > 0 && over > spool_.room()) {
            entry->pageCount = 0;
            return false;
        }
        entry->bytes = std::move(bytes);
        keptTotal_ += entry->bytes->size();
        keptOrder_.push_back({entry, {}});
        victims = overCap();
    }
    for (std::uint64_t slot : unused) spool_.remove(slot);
    spill(victims);
    return true;
}

// Writes the victims' bytes to the spool, outside the lock: the bytes stay in memory, and so
// can be laid out, until they are safely on disk. A file the spool cannot take stays in memory.
void InvoiceIntake::spill(const std::vector<Kept>& victims) {
    for (const Kept& kept : victims) {
        if (auto bundle = kept.bundle.lock()) {
            spillBundle(bundle);
            continue;
        }
        const auto victim = kept.entry.lock();
        if (!victim) continue;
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
                keptOrder_.push_back({victim, {}});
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

// A bundle inside another leaves memory at once, and so does one already spooled: their bytes
// can be had again. A dropped bundle is written to the spool the first time.
void InvoiceIntake::spillBundle(const std::shared_ptr<KeptBundle>& bundle) {
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!bundle->archive || bundle->users == 0) {
            bundle->spilling = false;
            return;
        }
        if (bundle->outer || bundle->spoolSlot) {
            bundle->spilling = false;
            bundle->archive.reset();
            keptTotal_ -= bundle->size;
            return;
        }
        bytes = bundle->archive->bytes();
    }
    auto slot = spool_.put(bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    bundle->spilling = false;
    if (!slot) {
        std::cerr << "[发票文件暂存失败] " << slot.error() << std::endl;
        if (bundle->archive) keptOrder_.push_back({{}, bundle});
        return;
    }
    if (bundle->users == 0) {
        spool_.remove(slot.value());
        return;
    }
    bundle->spoolSlot = slot.value();
    if (bundle->archive) keptTotal_ -= bundle->size;
    bundle->archive.reset();
}

Result<std::shared_ptr<const ZipArchive>> InvoiceIntake::archiveOf(
    const std::shared_ptr<KeptBundle>& bundle) {
    std::shared_ptr<KeptBundle> outer;
    std::uint64_t slot = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bundle->archive) return bundle->archive;
        if (bundle->users == 0) return engineError(EngineError::FileGone);
        outer = bundle->outer;
        slot = bundle->spoolSlot;
    }
    Result<QByteArray> bytes = Error{""};
    if (outer) {
        auto around = archiveOf(outer);
        if (!around) return Error{around.error()};
        bytes = around.value()->read(bundle->indexInOuter);
    } else {
        bytes = spool_.get(slot);
    }
    if (!bytes) return engineError(EngineError::FileGone, bytes.error());
    // The same bytes were opened within tighter limits when they were listed.
    auto opened = ZipArchive::open(std::move(bytes).value(), options_.maxFileBytes,
                                   std::numeric_limits<int>::max());
    if (!opened) return engineError(EngineError::FileGone, opened.error());
    std::vector<Kept> victims;
    std::shared_ptr<const ZipArchive> archive;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!bundle->archive && bundle->users > 0) {
            bundle->archive = opened.value();
            keptTotal_ += bundle->size;
            keptOrder_.push_back({{}, bundle});
            victims = overCap();
        }
        archive = bundle->archive ? bundle->archive : opened.value();
    }
    spill(victims);
    return archive;
}

Result<QByteArray> InvoiceIntake::entryBytes(const Entry& entry) {
    std::shared_ptr<KeptBundle> bundle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bundle = entry.bundle;
    }
    if (!bundle) return Error{"released"};
    auto archive = archiveOf(bundle);
    if (!archive) return Error{archive.error()};
    return archive.value()->read(entry.file.entryIndex);
}

namespace {

// A file's bytes as the intake keeps them: a kind drawn as PDF is read, kept and placed as that
// PDF from here on, with what its drawing noted.
struct KeptFile {
    std::shared_ptr<const QByteArray> bytes;
    const DocumentKindInfo* given = nullptr;  // the kind the file is of
    DocumentKind kind = DocumentKind::Pdf;    // the kind it is kept as
    std::optional<DrawnAsPdf> drawn;
};

Result<KeptFile> keptFile(std::shared_ptr<const QByteArray> bytes, const std::string& name,
                          const IntakeOptions& options, const std::atomic<bool>* cancelled) {
    const auto kind = documentKindOf(*bytes, name);
    if (!kind) return Error{kind.error()};
    const DocumentKindInfo& info = documentKindInfo(kind.value());
    if (!info.drawAsPdf) return KeptFile{std::move(bytes), &info, kind.value(), std::nullopt};
    OpenOptions drawing = options.open;
    drawing.cancelled = cancelled;
    drawing.maxUnpackedBytes = std::min<qint64>(drawing.maxUnpackedBytes, options.maxFileBytes);
    auto made = info.drawAsPdf(*bytes, drawing);
    if (!made) return Error{made.error()};
    auto pdf = std::make_shared<const QByteArray>(std::move(made.value().pdf));
    return KeptFile{std::move(pdf), &info, DocumentKind::Pdf, std::move(made).value()};
}

// The bytes of a listed file on disk.
Result<QByteArray> listedBytes(const IntakeFile& file, std::int64_t maxBytes) {
    if (!file.failure.empty()) return Error{file.failure};
    auto bytes = readWholeFileBytes(file.file.Path, maxBytes);
    if (!bytes) return engineError(EngineError::FileUnreadable, bytes.error());
    return bytes;
}

// An invoice data file embedded in a PDF is a few kilobytes.
constexpr qint64 kMaxEmbeddedDataBytes = 4 * 1024 * 1024;

// What a PDF as given says beside its code: parties and facts from its text layer, then its
// embedded data files (a railway e-ticket's rai_issuer_….xml), which are exact where the text
// is read with care.
void readPdfStatements(const QByteArray& pdf, InvoiceReading& reading,
                       const std::atomic<bool>* cancelled) {
    Glyphs glyphs;
    try {
        glyphs = firstPageGlyphs(pdf, cancelled);
    } catch (const ReadingCancelled&) {
        return;
    }
    reading.parties = readPdfParties(glyphs, cancelled);
    applyPdfPageFacts(readPdfPageFacts(glyphs), reading);
    for (const PdfAttachment& attachment : pdfAttachments(pdf, ".xml", kMaxEmbeddedDataBytes)) {
        const auto data = readEInvoiceXml(attachment.bytes);
        if (data) applyInvoiceData(data.value(), attachment.name, reading);
    }
}

}  // namespace

void InvoiceIntake::read(const std::shared_ptr<Entry>& entry) {
    if (entry->released) return;
    const bool fromBundle = entry->file.failure.empty() && entry->bundle;
    auto bytes = fromBundle ? entryBytes(*entry) : listedBytes(entry->file, options_.maxFileBytes);
    // The ledger knows a file without a readable code by its bytes.
    const std::string sha256 =
        bytes ? QCryptographicHash::hash(bytes.value(), QCryptographicHash::Sha256)
                    .toHex()
                    .toStdString()
              : std::string();
    auto kept = bytes ? keptFile(std::make_shared<const QByteArray>(std::move(bytes).value()),
                                 entry->file.file.Name, options_, &entry->released)
                      : Result<KeptFile>(Error{bytes.error()});
    // A reading cancelled while its file was drawn has nothing to report.
    if (entry->released) return;
    InvoiceReading reading;
    bool laidOut = false;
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
            readPdfStatements(*held.bytes, reading, &entry->released);
        }
        if (held.drawn) {
            reading.notes = std::move(held.drawn->notes);
            applyStatedFields(held.drawn->statedFields, reading);
        }
        if (reading.previewError.empty()) {
            // A bundle's entry as it is stays in its bundle; a drawn one keeps its drawing.
            auto keptBytes = fromBundle && !held.drawn ? nullptr : std::move(held.bytes);
            laidOut = true;
            if (!keep(entry, std::move(keptBytes), static_cast<int>(reading.pages.size()))) {
                reading.previewError = errorText(EngineError::SpoolFull);
                reading.pages.clear();
            }
        }
    }
    if (!laidOut) {
        // Nothing of the file is laid out: its bundle may let its bytes go.
        std::vector<std::uint64_t> unused;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            unuse(entry->bundle, unused);
        }
        for (std::uint64_t slot : unused) spool_.remove(slot);
    }
    if (entry->released) return;
    boundReadingTexts(reading);
    reading.sha256 = sha256;
    onReading_(entry->id, reading);
}

namespace {

constexpr char kUnknownFileText[] = "没有这个发票文件";
constexpr char kNoPagesText[] = "发票文件没有可用的页面";

}  // namespace

Result<InvoiceSource> InvoiceIntake::outline(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return Error{kUnknownFileText};
    const Entry& entry = *found->second;
    if (!entry.read || entry.pageCount == 0) return Error{kNoPagesText};
    InvoiceSource source;
    source.kind = entry.kind;
    source.pageCount = entry.pageCount;
    return source;
}

Result<InvoiceSource> InvoiceIntake::source(const std::string& id) {
    InvoiceSource source;
    std::uint64_t slot = 0;
    std::shared_ptr<Entry> inBundle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = entries_.find(id);
        if (found == entries_.end()) return Error{kUnknownFileText};
        const Entry& entry = *found->second;
        if (!entry.read || entry.pageCount == 0) return Error{kNoPagesText};
        source.kind = entry.kind;
        source.pageCount = entry.pageCount;
        source.bytes = entry.bytes;
        slot = entry.spoolSlot;
        if (entry.inBundle) inBundle = found->second;
    }
    if (inBundle) {
        auto bytes = entryBytes(*inBundle);
        if (!bytes) return engineError(EngineError::FileGone, bytes.error());
        source.bytes = std::make_shared<const QByteArray>(std::move(bytes).value());
        return source;
    }
    if (source.bytes) return source;
    auto spooled = spool_.get(slot);
    if (!spooled) return engineError(EngineError::FileGone, spooled.error());
    source.bytes = std::make_shared<const QByteArray>(std::move(spooled).value());
    return source;
}

}  // namespace fp::engine
