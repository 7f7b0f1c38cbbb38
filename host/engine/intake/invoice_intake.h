#pragma once

#include <QByteArray>
#include <QString>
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
#include "engine/bundle/invoice_bundle.h"
#include "engine/common/reader_slots.h"
#include "engine/intake/byte_spool.h"
#include "engine/recognition/invoice_reading.h"

namespace fp::engine {

struct IntakeOptions {
    OpenOptions open;
    // Larger files are refused with a row of their own rather than read; an archive (OFD) that
    // unpacks to more is refused as damaged.
    std::int64_t maxFileBytes = kMaxFileBytes;
    // File bytes kept in memory for laying pages out later (a bundle's own bytes count once for
    // all its entries); beyond this the oldest go to the spool on disk.
    std::int64_t keptBytes = 64LL * 1024 * 1024;
    // The most the spool holds; a file that finds no room in memory or there is a row that says
    // so.
    std::int64_t maxSpoolBytes = 8LL * 1024 * 1024 * 1024;
    // Where the spool's private folder is made; empty: the system's temporary folder.
    QString spoolParent;
    // 0: one worker per core the process may run on, and two more.
    int workers = 0;
};

// A file read earlier, for laying its pages out on sheets: the very bytes that were read.
struct InvoiceSource {
    std::shared_ptr<const QByteArray> bytes;
    DocumentKind kind = DocumentKind::Pdf;
    int pageCount = 0;
};

// Reads invoice files (on disk or in a bundle in memory) on a pool of worker threads, one file per
// worker at a time, in the order they were queued. Queued files cost only their names until a
// worker takes them, so a drop of thousands streams through. Each file is read from disk exactly
// once: its bytes stay in memory, or in the spool once memory is full, until it is released, so
// what is laid out later is what was read, whatever happens to the file on disk meanwhile. A
// bundle's entries are never kept inflated: the bundle's own bytes are kept once (a dropped one
// spooled once, one inside another given again by the bundle around it) and an entry is inflated
// again whenever it is laid out, so the spool never holds more than was dropped, besides the
// PDFs that drawn kinds (OFD) are read as. Each
// file's reading is handed to the reading handler on the worker that made it. Thread-safe.
class InvoiceIntake {
  public:
    using ReadingHandler = std::function<void(const std::string& id, const InvoiceReading&)>;
    using ListedHandler = std::function<void(const std::vector<std::string>& ids)>;

    InvoiceIntake(IntakeOptions options, ReadingHandler onReading);
    // Drops queued work, cancels running work and joins the workers: no handler runs after.
    // The spool goes with it.
    ~InvoiceIntake();
    InvoiceIntake(const InvoiceIntake&) = delete;
    InvoiceIntake& operator=(const InvoiceIntake&) = delete;

    // Gives the files their ids, in order, and hands the ids to `listed` before any of the files
    // is read, so that whoever hears of the readings has heard of the files first.
    std::vector<std::string> enqueue(const std::vector<IntakeFile>& files,
                                     const ListedHandler& listed = {});
    // Lets the files go: queued ones are never read, running ones stop at their next step and
    // report nothing, their bytes are freed in memory and in the spool. Unknown ids are
    // ignored.
    void release(const std::vector<std::string>& ids);
    // Whether the id names a file that was queued and not released.
    bool holds(const std::string& id);
    // The bytes and page count of a file whose pages were read; runs on the caller's thread.
    // Fails for unknown or released ids, files not read yet and files without readable pages.
    Result<InvoiceSource> source(const std::string& id);
    // The kind and page count alone, as source() gives them, without its bytes: nothing is
    // read from the spool or inflated from a bundle.
    Result<InvoiceSource> outline(const std::string& id);

  private:
    struct Entry;
    struct KeptBundle;
    // A holder of kept bytes, in the order they came into memory.
    struct Kept {
        std::weak_ptr<Entry> entry;
        std::weak_ptr<KeptBundle> bundle;
    };
    using Job = std::function<void()>;

    void work();
    void read(const std::shared_ptr<Entry>& entry);
    Result<QByteArray> entryBytes(const Entry& entry);
    bool keep(const std::shared_ptr<Entry>& entry, std::shared_ptr<const QByteArray> bytes,
              int pageCount);
    // Under the lock: the oldest holders to spill until memory is within its cap again, the
    // newest one staying.
    std::vector<Kept> overCap();
    void spill(const std::vector<Kept>& victims);
    void spillBundle(const std::shared_ptr<KeptBundle>& bundle);
    std::shared_ptr<KeptBundle> keptBundle(
        const std::shared_ptr<const ListedBundle>& listed,
        std::map<const ListedBundle*, std::shared_ptr<KeptBundle>>& made);
    // The bundle's archive, opened again from the spool or the bundle around it when it is not
    // in memory.
    Result<std::shared_ptr<const ZipArchive>> archiveOf(const std::shared_ptr<KeptBundle>& bundle);
    // Under the lock: one user less; a bundle no one uses lets its bytes go.
    void unuse(std::shared_ptr<KeptBundle>& bundle, std::vector<std::uint64_t>& spooled);
    std::shared_ptr<Entry> find(const std::string& id);

    const IntakeOptions options_;
    const ReadingHandler onReading_;
    ByteSpool spool_;
    // One per usable core: the readers beyond them work while others wait for a drawing.
    ReaderSlots slots_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Job> jobs_;
    std::uint64_t jobsTaken_ = 0;  // ranks the drawings of the jobs in the order taken
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::deque<Kept> keptOrder_;
    std::int64_t keptTotal_ = 0;
    std::uint64_t nextId_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace fp::engine
