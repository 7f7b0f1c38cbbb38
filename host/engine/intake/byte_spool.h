#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/common/result.h"

namespace fp::engine {

// Bytes set aside on disk, in a private folder of the program's own (owner-only, under the
// system's temporary folder, or under `parent` when given) that is made on first use and
// removed with everything in it when the spool goes. Slots are numbered by the spool; no name
// from outside ever reaches the file system. Thread-safe.
class ByteSpool {
  public:
    explicit ByteSpool(QString parent = QString());
    ~ByteSpool();
    ByteSpool(const ByteSpool&) = delete;
    ByteSpool& operator=(const ByteSpool&) = delete;

    // Writes the bytes to a new slot and returns its number.
    Result<std::uint64_t> put(const QByteArray& bytes);
    Result<QByteArray> get(std::uint64_t slot) const;
    void remove(std::uint64_t slot);

    // Removes the temporary folders (spool, fonts) that processes no longer running left behind
    // (a crash leaves copies of invoices there), in the system's temporary folder or `parent`.
    // Folders of other users and of processes that may still run stay.
    static void sweepLeftovers(const QString& parent = QString());

  private:
    QString slotPath(std::uint64_t slot) const;

    const QString parent_;
    mutable std::mutex mutex_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::uint64_t next_ = 0;
};

}  // namespace fp::engine
