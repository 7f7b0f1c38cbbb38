#pragma once

#include <QImage>
#include <QImageReader>
#include <QtGlobal>

namespace fp::engine {

// The most pixels any kind of reading lets one picture have (a picture file's page).
inline constexpr qint64 kMaxPicturePixels = 200'000'000;

// Decodes the reader's picture when the size its header states is within `maxPixels`; a null
// image otherwise, or when the size is not stated and `sizeRequired`. Each reading passes the
// limit of its own kind: Qt's own allocation limit is one for the whole process, set once to
// the largest of them, so nothing one file does changes what the next may decode.
QImage readBoundedPicture(QImageReader& reader, qint64 maxPixels, bool sizeRequired = true);

}  // namespace fp::engine
