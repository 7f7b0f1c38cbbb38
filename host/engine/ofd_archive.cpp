#include "engine/ofd_archive.h"

#include <zip.h>

#include <QStringDecoder>

#include "engine/engine_error.h"

namespace fp::engine::ofd {

struct Archive::Handle {
    QByteArray bytes;
    zip_t* zip = nullptr;
    ~Handle() {
        if (zip) zip_discard(zip);
    }
};

namespace {

// Entry names are UTF-8 when the archive says so; older Chinese tools write GB18030.
QString entryName(const char* raw) {
    const QByteArray bytes(raw);
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    QString name = utf8(bytes);
    if (!utf8.hasError()) return name;
    auto gb = QStringDecoder("GB18030");
    if (gb.isValid()) return gb(bytes);
    return QString::fromLatin1(bytes);
}

}  // namespace

Archive::Archive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

Archive::~Archive() = default;

Result<std::shared_ptr<const Archive>> Archive::open(QByteArray bytes,
                                                     const ArchiveLimits& limits) {
    auto handle = std::make_unique<Handle>();
    handle->bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        handle->bytes.constData(), static_cast<zip_uint64_t>(handle->bytes.size()), 0, &error);
    zip_error_fini(&error);
    if (!source) return engineError(EngineError::OfdDamaged);
    zip_error_init(&error);
    handle->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!handle->zip) {
        zip_source_free(source);
        return engineError(EngineError::OfdDamaged);
    }
    const zip_int64_t count = zip_get_num_entries(handle->zip, 0);
    if (count < 0 || count > limits.maxEntries) {
        return engineError(EngineError::OfdDamaged);
    }
    std::shared_ptr<Archive> archive(new Archive(std::move(handle)));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        const auto index = static_cast<zip_uint64_t>(i);
        if (zip_stat_index(archive->handle_->zip, index, ZIP_FL_ENC_RAW, &stat) != 0) continue;
        if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) continue;
        total += stat.size;
        if (stat.size > static_cast<std::uint64_t>(limits.maxTotalBytes) ||
            total > static_cast<std::uint64_t>(limits.maxTotalBytes)) {
            return engineError(EngineError::OfdDamaged);
        }
        const QString name = normalPath(entryName(stat.name));
        if (name.isEmpty() || name.endsWith('/')) continue;
        archive->entries_.try_emplace(name, index, stat.size);
    }
    return std::shared_ptr<const Archive>(std::move(archive));
}

std::optional<QByteArray> Archive::read(const QString& path) const {
    const auto found = entries_.find(normalPath(path));
    if (found == entries_.end()) return std::nullopt;
    const auto [index, size] = found->second;
    zip_file_t* file = zip_fopen_index(handle_->zip, index, 0);
    if (!file) return std::nullopt;
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const zip_int64_t got =
            zip_fread(file, data.data() + filled, static_cast<zip_uint64_t>(data.size() - filled));
        if (got <= 0) break;
        filled += static_cast<qsizetype>(got);
    }
    const bool failed = zip_fclose(file) != 0;
    if (failed || filled != data.size()) return std::nullopt;
    return data;
}

bool Archive::contains(const QString& path) const {
    return entries_.count(normalPath(path)) > 0;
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
