#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result.h"
#include "core/common/types.h"
#include "engine/invoice_reading.h"

namespace fp::engine {

struct IntakeOptions {
    OpenOptions open;
    // Larger files are refused with a row of their own rather than read.
    std::int64_t maxFileBytes = 200LL * 1024 * 1024;
    // File bytes kept for drawing page images later; beyond this the oldest are dropped and
    // read again on demand.
    std::int64_t keptBytes = 256LL * 1024 * 1024;
    // 0: one worker per core.
    int workers = 0;
};

// A file read earlier, for laying its pages out on sheets.
struct InvoiceSource {
    // Null when the file can no longer be read; `problem` then says why.
    std::shared_ptr<const QByteArray> bytes;
    DocumentKind kind = DocumentKind::Pdf;
    int pageCount = 0;
    std::string problem;
};

// Reads invoice files on a pool of worker threads, one file per worker at a time, in the order
// they were queued. Queued files cost only their names until a worker takes them, so a drop of
// thousands streams through. Each file's reading is handed to the reading handler on the worker
// that made it. Thread-safe.
class InvoiceIntake {
  public:
    using ReadingHandler = std::function<void(const std::string& id, const InvoiceReading&)>;

    InvoiceIntake(IntakeOptions options, ReadingHandler onReading);
    // Drops queued work, cancels running work and joins the workers: no handler runs after.
    ~InvoiceIntake();
    InvoiceIntake(const InvoiceIntake&) = delete;
    InvoiceIntake& operator=(const InvoiceIntake&) = delete;

    // Queues the files and returns their ids, in order. Images are sized for this pixel ratio.
    std::vector<std::string> enqueue(const std::vector<InvoiceFileData>& files,
                                     double devicePixelRatio);
    // Lets the files go: queued ones are never read, running ones stop at their next step and
    // report nothing, kept bytes are freed. Their sources can still be asked for (the files are
    // read again), for sheets made before the release.
    void release(const std::vector<std::string>& ids);
    // The bytes and page count of a file whose pages were read, from memory or read again from
    // disk; runs on the caller's thread. Fails for unknown ids and files without readable pages.
    Result<InvoiceSource> source(const std::string& id);

  private:
    struct Entry;
    using Job = std::function<void()>;

    void work();
    void read(const std::shared_ptr<Entry>& entry);
    void keep(const std::shared_ptr<Entry>& entry, std::shared_ptr<const QByteArray> bytes,
              int pageCount);
    std::shared_ptr<Entry> find(const std::string& id);

    const IntakeOptions options_;
    const ReadingHandler onReading_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Job> jobs_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::deque<std::weak_ptr<Entry>> keptOrder_;
    std::int64_t keptTotal_ = 0;
    std::uint64_t nextId_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace fp::engine
