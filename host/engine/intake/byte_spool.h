#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "core/common/result.h"

namespace fp::engine {

// Bytes set aside on disk, in a private folder of the program's own (owner-only, under the
// system's temporary folder, or under `parent` when given) that is made on first use and
// removed with everything in it when the spool goes. Slots are numbered by the spool; no name
// from outside ever reaches the file system. It holds at most `maxBytes` in all; a slot beyond
// that is refused. Thread-safe.
class ByteSpool {
  public:
    explicit ByteSpool(QString parent = QString(), std::int64_t maxBytes = kUnbounded);
    ~ByteSpool();
    ByteSpool(const ByteSpool&) = delete;
    ByteSpool& operator=(const ByteSpool&) = delete;

    // Writes the bytes to a new slot and returns its number.
    Result<std::uint64_t> put(const QByteArray& bytes);
    Result<QByteArray> get(std::uint64_t slot) const;
    void remove(std::uint64_t slot);
    // How many more bytes the spool takes.
    std::int64_t room() const;

    static constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();

    // Removes the temporary folders (spool, fonts) that processes no longer running left behind
    // (a crash leaves copies of invoices there), in the system's temporary folder or `parent`.
    // Folders of other users and of processes that may still run stay.
    static void sweepLeftovers(const QString& parent = QString());

  private:
    QString slotPath(std::uint64_t slot) const;
    void forget(std::uint64_t slot);

    const QString parent_;
    const std::int64_t maxBytes_;
    mutable std::mutex mutex_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::int64_t> sizes_;  // of the slots written, or being written
    std::int64_t total_ = 0;
};

}  // namespace fp::engine
