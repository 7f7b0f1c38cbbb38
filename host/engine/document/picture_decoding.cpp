#include "engine/document/picture_decoding.h"

#include <climits>
#include <mutex>

namespace fp::engine {

namespace {

// Qt refuses pictures over 256 MiB by default; the readings' own limits are the guard, so Qt's
// is set once, before the first picture, to the largest of them.
void setProcessLimitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const qint64 megabytes = kMaxPicturePixels * 4 / (1024 * 1024) + 1;
        QImageReader::setAllocationLimit(static_cast<int>(std::min<qint64>(megabytes, INT_MAX)));
    });
}

}  // namespace

QImage readBoundedPicture(QImageReader& reader, qint64 maxPixels, bool sizeRequired) {
    setProcessLimitOnce();
    const QSize stated = reader.size();
    if (!stated.isValid()) {
        if (sizeRequired) return {};
    } else if (stated.isEmpty() || qint64(stated.width()) * stated.height() > maxPixels) {
        return {};
    }
    QImage image = reader.read();
    if (!image.isNull() && qint64(image.width()) * image.height() > maxPixels) return {};
    return image;
}

}  // namespace fp::engine
