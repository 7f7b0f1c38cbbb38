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

// A page image ready to serve.
struct PageImage {
    QByteArray contentType;
    QByteArray bytes;
};

// Reads invoice files on a pool of worker threads, one file per worker at a time, in the order
// they were queued. Queued files cost only their names until a worker takes them, so a drop of
// thousands streams through. Each file's reading is handed to the reading handler on the worker
// that made it. Page images are drawn on request, ahead of queued readings. Thread-safe.
class InvoiceIntake {
  public:
    using ReadingHandler = std::function<void(const std::string& id, const InvoiceReading&)>;
    using PageImageHandler = std::function<void(Result<PageImage>)>;

    InvoiceIntake(IntakeOptions options, ReadingHandler onReading);
    // Drops queued work, cancels running work and joins the workers: no handler runs after.
    ~InvoiceIntake();
    InvoiceIntake(const InvoiceIntake&) = delete;
    InvoiceIntake& operator=(const InvoiceIntake&) = delete;

    // Queues the files and returns their ids, in order. Images are sized for this pixel ratio.
    std::vector<std::string> enqueue(const std::vector<InvoiceFileData>& files,
                                     double devicePixelRatio);
    // Lets the files go: queued ones are never read, running ones stop at their next step and
    // report nothing, kept bytes are freed. Their page images can still be asked for (they are
    // drawn from the files again), for sheets made before the release.
    void release(const std::vector<std::string>& ids);
    // The whole page `index` (0-based) of a file read earlier, as an encoded image; `done` runs
    // once, on a worker. A PNG or JPEG file whose page image is the stored picture unchanged is
    // served as it is, without decoding or encoding anything.
    void pageImage(const std::string& id, int index, PageImageHandler done);

  private:
    struct Entry;
    using Job = std::function<void()>;

    void work();
    void read(const std::shared_ptr<Entry>& entry);
    void keep(const std::shared_ptr<Entry>& entry, std::shared_ptr<const QByteArray> bytes);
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
