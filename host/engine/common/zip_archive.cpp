#include "engine/common/zip_archive.h"

#include <zip.h>

#include <QStringDecoder>
#include <algorithm>

#include "engine/common/engine_error.h"

namespace fp::engine {

struct ZipArchive::Handle {
    QByteArray bytes;
    zip_t* zip = nullptr;
    ~Handle() {
        if (zip) zip_discard(zip);
    }
};

QString zipEntryName(const char* raw) {
    const QByteArray bytes(raw);
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    QString name = utf8(bytes);
    if (!utf8.hasError()) return name;
    auto gb = QStringDecoder("GB18030");
    if (gb.isValid()) return gb(bytes);
    return QString::fromLatin1(bytes);
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

ZipArchive::~ZipArchive() = default;

Result<std::shared_ptr<const ZipArchive>> ZipArchive::open(QByteArray bytes,
                                                           std::int64_t maxUnpackedBytes,
                                                           int maxEntries) {
    auto handle = std::make_unique<Handle>();
    handle->bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        handle->bytes.constData(), static_cast<zip_uint64_t>(handle->bytes.size()), 0, &error);
    zip_error_fini(&error);
    if (!source) return engineError(EngineError::BundleDamaged);
    zip_error_init(&error);
    handle->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!handle->zip) {
        zip_source_free(source);
        return engineError(EngineError::BundleDamaged);
    }
    const zip_int64_t count = zip_get_num_entries(handle->zip, 0);
    if (count < 0) return engineError(EngineError::BundleDamaged);
    if (count > maxEntries) return engineError(EngineError::BundleTooLarge);
    std::shared_ptr<ZipArchive> bundle(new ZipArchive(std::move(handle)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        const auto index = static_cast<zip_uint64_t>(i);
        if (zip_stat_index(bundle->handle_->zip, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
            return engineError(EngineError::BundleDamaged);
        }
        const bool encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        bundle->unpackedBytes_ += stat.size;
        if (stat.size > static_cast<std::uint64_t>(maxUnpackedBytes) ||
            bundle->unpackedBytes_ > static_cast<std::uint64_t>(maxUnpackedBytes)) {
            return engineError(EngineError::BundleTooLarge);
        }
        QString path = zipEntryName(stat.name);
        path.replace('\\', '/');
        if (path.isEmpty() || path.endsWith('/')) continue;
        bundle->entries_.push_back({path, index, stat.size, encrypted});
    }
    return std::shared_ptr<const ZipArchive>(std::move(bundle));
}

QByteArray ZipArchive::bytes() const {
    return handle_->bytes;
}

Result<QByteArray> ZipArchive::read(std::uint64_t index) const {
    // Entries are kept in archive order, so by ascending index.
    const auto found = std::lower_bound(
        entries_.begin(), entries_.end(), index,
        [](const Entry& entry, std::uint64_t wanted) { return entry.index < wanted; });
    if (found == entries_.end() || found->index != index) {
        return engineError(EngineError::BundleDamaged);
    }
    if (found->encrypted) return engineError(EngineError::FileEncrypted);
    const std::uint64_t size = found->size;
    std::lock_guard<std::mutex> lock(readMutex_);
    zip_file_t* file = zip_fopen_index(handle_->zip, index, 0);
    if (!file) return engineError(EngineError::BundleDamaged);
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const zip_int64_t got =
            zip_fread(file, data.data() + filled, static_cast<zip_uint64_t>(data.size() - filled));
        if (got <= 0) break;
        filled += static_cast<qsizetype>(got);
    }
    // Reading past the stated size finds an entry longer than its header says; closing checks
    // the checksum.
    char extra = 0;
    const bool longer = filled == data.size() && zip_fread(file, &extra, 1) > 0;
    const bool failed = zip_fclose(file) != 0;
    if (failed || longer || filled != data.size()) return engineError(EngineError::BundleDamaged);
    return data;
}

}  // namespace fp::engine
