#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/common/result.h"
#include "engine/common/zip_archive.h"
#include "engine/document/invoice_document.h"

// An OFD package: a ZIP archive read from memory. Entry names are only ever keys of a map:
// nothing is written to the file system.
namespace fp::engine::ofd {

struct ArchiveLimits {
    // The uncompressed size of all entries together.
    std::int64_t maxTotalBytes = kMaxFileBytes;
    int maxEntries = 10'000;
};

class Archive {
  public:
    // Fails (with the damaged-OFD text) for bytes that are no ZIP archive or one over the limits.
    static Result<std::shared_ptr<const Archive>> open(QByteArray bytes,
                                                       const ArchiveLimits& limits = {});
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The bytes of the entry at `path` (see normalPath); none when the archive holds no such
    // entry or it cannot be inflated.
    std::optional<QByteArray> read(const QString& path) const;
    bool contains(const QString& path) const;
    // Every entry's normalised path.
    QStringList paths() const;

  private:
    explicit Archive(std::shared_ptr<const ZipArchive> zip);

    std::shared_ptr<const ZipArchive> zip_;
    // normalised path → entry index
    std::map<QString, std::uint64_t> entries_;
};

// The one rule of what makes a ZIP archive an OFD package, for the table of kinds and for
// bundles alike: an OFD.xml at its root, named in any case, where the reader looks for it.
bool isOfdPackage(const ZipArchive& zip);
// Whether an entry path names that OFD.xml.
bool isOfdRootEntry(const QString& path);
// The same for bytes: false for bytes that are no ZIP archive.
bool holdsOfdPackage(const QByteArray& bytes);

// The form an entry path is looked up by: separators as "/", no leading "/", "." and ".."
// resolved (never above the root), lower-cased (issuers write DOC_0 for Doc_0).
QString normalPath(const QString& path);

// `location` as the archive path it names when read from the folder `base` ("" for the root):
// a location beginning with "/" is from the root.
QString resolvePath(const QString& base, const QString& location);

// The folder part of an archive path ("Doc_0/Pages/Page_0/Content.xml" → "Doc_0/Pages/Page_0").
QString folderOf(const QString& path);

}  // namespace fp::engine::ofd
