#include "engine/invoice_intake.h"

#include <QUuid>
#include <algorithm>
#include <atomic>
#include <optional>

#include "core/common/text.h"
#include "core/files/invoice_files.h"
#include "core/files/local_files.h"

namespace fp::engine {

struct InvoiceIntake::Entry {
    std::string id;
    InvoiceFileData file;
    DocumentKind kind = DocumentKind::Pdf;
    OpenOptions open;
    std::atomic<bool> released{false};
    // Guarded by the intake's mutex.
    std::shared_ptr<const QByteArray> bytes;
    bool read = false;
    int pageCount = 0;
};

namespace {

DocumentKind kindOf(const InvoiceFileData& file) {
    return asciiLower(fileExtension(file.Name)) == ".pdf" ? DocumentKind::Pdf : DocumentKind::Image;
}

int workerCount(int wanted) {
    if (wanted > 0) return wanted;
    return std::max(1u, std::thread::hardware_concurrency());
}

InvoiceReading unreadable(const std::string& why) {
    InvoiceReading reading;
    reading.previewError = why;
    reading.recognitionError = "缺少可识别的页面图像";
    reading.consoleDetail = reading.recognitionError;
    return reading;
}

}  // namespace

InvoiceIntake::InvoiceIntake(IntakeOptions options, ReadingHandler onReading)
    : options_(std::move(options)), onReading_(std::move(onReading)) {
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

std::vector<std::string> InvoiceIntake::enqueue(const std::vector<InvoiceFileData>& files,
                                                double devicePixelRatio) {
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const InvoiceFileData& file : files) {
            auto entry = std::make_shared<Entry>();
            entry->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            entry->file = file;
            entry->kind = kindOf(file);
            entry->open = options_.open;
            entry->open.devicePixelRatio = devicePixelRatio;
            entries_[entry->id] = entry;
            jobs_.push_back([this, entry]() { read(entry); });
            ids.push_back(entry->id);
        }
    }
    wake_.notify_all();
    return ids;
}

void InvoiceIntake::release(const std::vector<std::string>& ids) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& id : ids) {
        auto found = entries_.find(id);
        if (found == entries_.end()) continue;
        Entry& entry = *found->second;
        entry.released = true;
        if (entry.bytes) keptTotal_ -= entry.bytes->size();
        entry.bytes.reset();
        // The record itself (a name and a path) stays: sheets already composed may still ask
        // for its page images, which are then drawn from the file again.
    }
    // Queued readings of released files return at once when their turn comes.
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
    std::lock_guard<std::mutex> lock(mutex_);
    entry->read = true;
    entry->pageCount = pageCount;
    if (entry->released) return;
    if (entry->bytes) keptTotal_ -= entry->bytes->size();
    entry->bytes = std::move(bytes);
    keptTotal_ += entry->bytes->size();
    keptOrder_.push_back(entry);
    // The oldest kept files make room; they are read again if their pages are asked for. The
    // file just read is last in line and stays, so it must also stay in line to leave later.
    while (keptTotal_ > options_.keptBytes && keptOrder_.size() > 1) {
        auto oldest = keptOrder_.front().lock();
        keptOrder_.pop_front();
        if (!oldest || !oldest->bytes) continue;
        keptTotal_ -= oldest->bytes->size();
        oldest->bytes.reset();
    }
}

void InvoiceIntake::read(const std::shared_ptr<Entry>& entry) {
    if (entry->released) return;
    auto bytes = readWholeFile(entry->file.Path, nullptr, options_.maxFileBytes);
    InvoiceReading reading;
    if (!bytes) {
        reading = unreadable(wrapError("读取文件失败", bytes.error()).text);
    } else {
        auto held = std::make_shared<const QByteArray>(QByteArray::fromStdString(bytes.value()));
        reading = readInvoice(*held, entry->kind, entry->open, &entry->released);
        if (reading.previewError.empty()) {
            keep(entry, std::move(held), static_cast<int>(reading.pages.size()));
        }
    }
    if (entry->released) return;
    onReading_(entry->id, reading);
}

Result<InvoiceSource> InvoiceIntake::source(const std::string& id) {
    auto entry = find(id);
    if (!entry) return Error{"没有这个发票文件"};
    InvoiceSource source;
    source.kind = entry->kind;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        source.bytes = entry->bytes;
        source.pageCount = entry->pageCount;
    }
    if (source.pageCount == 0) return Error{"发票文件没有可用的页面"};
    if (!source.bytes) {
        auto again = readWholeFile(entry->file.Path, nullptr, options_.maxFileBytes);
        if (!again) {
            source.problem = wrapError("读取文件失败", again.error()).text;
        } else {
            source.bytes =
                std::make_shared<const QByteArray>(QByteArray::fromStdString(again.value()));
        }
    }
    return source;
}

}  // namespace fp::engine
