#include "engine/kinds/ofd/ofd_images.h"

#include <QBuffer>
#include <QImageReader>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/document/picture_decoding.h"

extern "C" {
#include <jbig2.h>
}

namespace fp::engine::ofd {

namespace {

// jbig2dec allocates as the data asks; a hostile file may ask for gigabytes. Every allocation
// is counted against a budget per decode.
struct BoundedAllocator {
    Jbig2Allocator base;
    std::size_t used = 0;
    std::size_t budget = 0;
};

struct Block {
    std::size_t size;
    std::max_align_t align;
};

void* boundedAlloc(Jbig2Allocator* allocator, size_t size) {
    auto* bounded = reinterpret_cast<BoundedAllocator*>(allocator);
    if (size > bounded->budget - bounded->used) return nullptr;
    auto* block = static_cast<Block*>(std::malloc(offsetof(Block, align) + size));
    if (!block) return nullptr;
    block->size = size;
    bounded->used += size;
    return &block->align;
}

Block* blockOf(void* p) {
    return reinterpret_cast<Block*>(static_cast<char*>(p) - offsetof(Block, align));
}

void boundedFree(Jbig2Allocator* allocator, void* p) {
    if (!p) return;
    auto* bounded = reinterpret_cast<BoundedAllocator*>(allocator);
    Block* block = blockOf(p);
    bounded->used -= block->size;
    std::free(block);
}

void* boundedRealloc(Jbig2Allocator* allocator, void* p, size_t size) {
    if (!p) return boundedAlloc(allocator, size);
    auto* bounded = reinterpret_cast<BoundedAllocator*>(allocator);
    Block* block = blockOf(p);
    const std::size_t old = block->size;
    if (size > old && size - old > bounded->budget - bounded->used) return nullptr;
    auto* grown = static_cast<Block*>(std::realloc(block, offsetof(Block, align) + size));
    if (!grown) return nullptr;
    bounded->used = bounded->used - old + size;
    grown->size = size;
    return &grown->align;
}

// Damaged streams are expected input, not something to print.
void quiet(void*, const char*, Jbig2Severity, uint32_t) {}

bool isJbig2File(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("\x97JB2\r\n\x1a\n", 8));
}

}  // namespace

QImage decodeJbig2(const QByteArray& bytes, qint64 maxPixels) {
    BoundedAllocator allocator;
    allocator.base = {boundedAlloc, boundedFree, boundedRealloc};
    allocator.budget = static_cast<std::size_t>(maxPixels / 8 * 4 + 64 * 1024 * 1024);
    Jbig2Ctx* context = jbig2_ctx_new(
        &allocator.base, isJbig2File(bytes) ? static_cast<Jbig2Options>(0) : JBIG2_OPTIONS_EMBEDDED,
        nullptr, quiet, nullptr);
    if (!context) return {};
    QImage image;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (jbig2_data_in(context, data, static_cast<size_t>(bytes.size())) >= 0) {
        jbig2_complete_page(context);
        if (Jbig2Image* page = jbig2_page_out(context)) {
            const qint64 pixels = qint64(page->width) * page->height;
            if (page->width > 0 && page->height > 0 && pixels <= maxPixels &&
                page->width < (1u << 20) && page->height < (1u << 20)) {
                image = QImage(static_cast<int>(page->width), static_cast<int>(page->height),
                               QImage::Format_Grayscale8);
                for (uint32_t y = 0; y < page->height; ++y) {
                    const uint8_t* row = page->data + std::size_t(y) * page->stride;
                    uchar* out = image.scanLine(static_cast<int>(y));
                    for (uint32_t x = 0; x < page->width; ++x) {
                        out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
                    }
                }
            }
            jbig2_release_page(context, page);
        }
    }
    jbig2_ctx_free(context);
    return image;
}

DecodedImage decodeImage(const QByteArray& bytes, qint64 maxPixels) {
    if (isJbig2File(bytes)) return {decodeJbig2(bytes, maxPixels), true};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    const QSize stated = reader.size();
    QImage image = readBoundedPicture(reader, maxPixels);
    if (!image.isNull()) return {image, format != "jpeg" && format != "jpg"};
    // A picture Qt knows to be larger than allowed is not handed on to the JBIG2 decoder.
    if (stated.isValid()) return {};
    // Embedded JBIG2 streams carry no header: try them last.
    return {decodeJbig2(bytes, maxPixels), true};
}

}  // namespace fp::engine::ofd
