#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/result.h"

namespace fp::engine {

// A ZIP archive read from memory: its entries in archive order and their bytes. Nothing is
// written to the file system; entry names are only ever names.
class ZipArchive {
  public:
    struct Entry {
        QString path;  // as the archive names it, "/" between folders
        std::uint64_t index = 0;
        std::uint64_t size = 0;  // uncompressed
        bool encrypted = false;  // behind a password: listed, never read
    };

    // Fails with the damaged-bundle text for bytes that are no ZIP archive, and with the
    // too-large text past `maxEntries` or `maxUnpackedBytes` in all. Encrypted entries are
    // listed as such; the others can still be read.
    static Result<std::shared_ptr<const ZipArchive>> open(QByteArray bytes,
                                                          std::int64_t maxUnpackedBytes,
                                                          int maxEntries);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Files only, no folders.
    const std::vector<Entry>& entries() const { return entries_; }
    std::uint64_t unpackedBytes() const { return unpackedBytes_; }
    // The archive's own bytes, as opened (shared, not copied).
    QByteArray bytes() const;
    // The entry's bytes, checked against its checksum; the encrypted-file text for an encrypted
    // entry. Thread-safe.
    Result<QByteArray> read(std::uint64_t index) const;

  private:
    struct Handle;
    explicit ZipArchive(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
    std::vector<Entry> entries_;
    std::uint64_t unpackedBytes_ = 0;
    mutable std::mutex readMutex_;  // libzip reads one entry at a time per archive
};

// An entry name as stored: UTF-8 when it is that, else GB18030 as older Chinese tools write.
QString zipEntryName(const char* raw);

}  // namespace fp::engine
