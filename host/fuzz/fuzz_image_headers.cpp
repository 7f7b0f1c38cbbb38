// The JPEG and PNG header readers over any bytes: a shape they give has a size, a colour count
// a PDF image can have and, for a PNG, compressed data to take over.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/kinds/image/image_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly these bytes, so that a read past the end is a sanitizer report.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto jpeg = fp::engine::describeJpeg(bytes)) {
        if (jpeg->width <= 0 || jpeg->height <= 0) std::abort();
        if (jpeg->components != 1 && jpeg->components != 3 && jpeg->components != 4) std::abort();
        if (jpeg->components == 4 && !jpeg->adobe) std::abort();
    }
    if (const auto png = fp::engine::describePlainPng(bytes)) {
        if (png->width <= 0 || png->height <= 0) std::abort();
        if (png->colors != 1 && png->colors != 3) std::abort();
        if (png->idat.empty() || png->idat.size() > size) std::abort();
    }
    return 0;
}
