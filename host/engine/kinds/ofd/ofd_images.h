#pragma once

#include <QByteArray>
#include <QImage>

// The pictures of OFD content, recognised by their bytes (issuers misname the format, e.g.
// "GBIG2"): JBIG2, and whatever Qt reads (PNG, JPEG, BMP, TIFF).
namespace fp::engine::ofd {

struct DecodedImage {
    QImage image;  // null when the bytes are no picture that can be read
    // Drawn without lossy compression: bi-level codes and line art must stay sharp. JPEG
    // sources may be compressed again.
    bool lossless = true;
};

// The most pixels one picture of OFD content may have: seals, codes and logos are far smaller.
inline constexpr qint64 kMaxOfdPicturePixels = 16'000'000;

// Null beyond `maxPixels`, judged by the size the picture states before it is decoded.
DecodedImage decodeImage(const QByteArray& bytes, qint64 maxPixels = kMaxOfdPicturePixels);

// A JBIG2 page (with or without the file header) as Format_Grayscale8, black where the
// JBIG2 bit is 1. Null on failure or beyond `maxPixels`.
QImage decodeJbig2(const QByteArray& bytes, qint64 maxPixels = 100'000'000);

}  // namespace fp::engine::ofd
