#include "engine/kinds/ofd/ofd_archive.h"

#include <algorithm>

#include "engine/common/engine_error.h"

namespace fp::engine::ofd {

Archive::Archive(std::shared_ptr<const ZipArchive> zip) : zip_(std::move(zip)) {}

Archive::~Archive() = default;

Result<std::shared_ptr<const Archive>> Archive::open(QByteArray bytes,
                                                     const ArchiveLimits& limits) {
    auto zip = ZipArchive::open(std::move(bytes), limits.maxTotalBytes, limits.maxEntries);
    if (!zip) return engineError(EngineError::OfdDamaged);
    std::shared_ptr<Archive> archive(new Archive(zip.value()));
    for (const ZipArchive::Entry& entry : archive->zip_->entries()) {
        // A package behind a password cannot be drawn.
        if (entry.encrypted) return engineError(EngineError::OfdDamaged);
        const QString name = normalPath(entry.path);
        if (!name.isEmpty()) archive->entries_.try_emplace(name, entry.index);
    }
    return std::shared_ptr<const Archive>(std::move(archive));
}

std::optional<QByteArray> Archive::read(const QString& path) const {
    const auto found = entries_.find(normalPath(path));
    if (found == entries_.end()) return std::nullopt;
    auto bytes = zip_->read(found->second);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

bool Archive::contains(const QString& path) const {
    return entries_.count(normalPath(path)) > 0;
}

bool isOfdRootEntry(const QString& path) {
    return normalPath(path) == QLatin1String("ofd.xml");
}

bool isOfdPackage(const ZipArchive& zip) {
    return std::any_of(zip.entries().begin(), zip.entries().end(),
                       [](const ZipArchive::Entry& e) { return isOfdRootEntry(e.path); });
}

bool holdsOfdPackage(const QByteArray& bytes) {
    if (!bytes.startsWith(QByteArray("PK\x03\x04", 4))) return false;
    // Only the central directory is read, within the reader's own limits: a package beyond
    // them is refused as damaged either way.
    const ArchiveLimits limits;
    const auto zip = ZipArchive::open(bytes, limits.maxTotalBytes, limits.maxEntries);
    return zip && isOfdPackage(*zip.value());
}

QStringList Archive::paths() const {
    QStringList all;
    for (const auto& entry : entries_) all << entry.first;
    return all;
}

QString normalPath(const QString& path) {
    QString unified = path.trimmed();
    unified.replace('\\', '/');
    QStringList parts;
    for (const QString& part : unified.split('/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts << part;
    }
    return parts.join('/').toLower();
}

QString resolvePath(const QString& base, const QString& location) {
    const QString trimmed = location.trimmed();
    if (trimmed.startsWith('/') || trimmed.startsWith('\\') || base.isEmpty()) {
        return normalPath(trimmed);
    }
    return normalPath(base + '/' + trimmed);
}

QString folderOf(const QString& path) {
    const QString normal = normalPath(path);
    const auto slash = normal.lastIndexOf('/');
    return slash < 0 ? QString() : normal.left(slash);
}

}  // namespace fp::engine::ofd
