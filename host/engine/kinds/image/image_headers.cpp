#include "engine/kinds/image/image_headers.h"

#include <climits>

namespace fp::engine {

namespace {

int bigEndian16(const QByteArray& bytes, qsizetype at) {
    return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
}

quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
    return (quint32(static_cast<unsigned char>(bytes[at])) << 24) |
           (quint32(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (quint32(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           quint32(static_cast<unsigned char>(bytes[at + 3]));
}

}  // namespace

std::optional<JpegShape> describeJpeg(const QByteArray& bytes) {
    const auto byteAt = [&](qsizetype at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() < 4 || byteAt(0) != 0xFF || byteAt(1) != 0xD8) return std::nullopt;
    JpegShape shape;
    bool frameSeen = false;
    std::string componentIds;
    qsizetype at = 2;
    while (true) {
        if (at >= bytes.size() || byteAt(at) != 0xFF) return std::nullopt;
        while (at < bytes.size() && byteAt(at) == 0xFF) ++at;  // fill bytes
        if (at >= bytes.size()) return std::nullopt;
        const int marker = byteAt(at++);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || at + 2 > bytes.size()) return std::nullopt;
        const int length = bigEndian16(bytes, at);
        if (length < 2 || at + length > bytes.size()) return std::nullopt;
        const qsizetype body = at + 2;
        const int bodyLength = length - 2;
        if (marker == 0xDA) break;  // start of scan: the header is complete
        if (marker == 0xEE && bodyLength >= 12 && bytes.mid(body, 5) == "Adobe") {
            shape.adobe = true;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            // Baseline, extended and progressive Huffman frames only, and just one of them.
            if (frameSeen || marker > 0xC2 || bodyLength < 6) return std::nullopt;
            frameSeen = true;
            if (byteAt(body) != 8) return std::nullopt;
            shape.height = bigEndian16(bytes, body + 1);
            shape.width = bigEndian16(bytes, body + 3);
            shape.components = byteAt(body + 5);
            if (bodyLength < 6 + 3 * shape.components) return std::nullopt;
            for (int i = 0; i < shape.components; ++i) {
                componentIds.push_back(static_cast<char>(byteAt(body + 6 + 3 * i)));
            }
        }
        at += length;
    }
    if (!frameSeen || shape.width == 0 || shape.height == 0) return std::nullopt;
    switch (shape.components) {
        case 1:
            return shape;
        case 3:
            // Without the Adobe marker, readers differ on components named R, G, B.
            if (!shape.adobe && componentIds == "RGB") return std::nullopt;
            return shape;
        case 4:
            return shape.adobe ? std::optional(shape) : std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<PngShape> describePlainPng(const QByteArray& bytes) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature) || bytes.size() < 33 || bytes.mid(12, 4) != "IHDR") {
        return std::nullopt;
    }
    PngShape shape;
    const quint32 width = bigEndian32(bytes, 16);
    const quint32 height = bigEndian32(bytes, 20);
    const int depth = static_cast<unsigned char>(bytes[24]);
    const int colorType = static_cast<unsigned char>(bytes[25]);
    const bool standard = bytes[26] == 0 && bytes[27] == 0 && bytes[28] == 0;
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX || depth != 8 ||
        !standard || (colorType != 0 && colorType != 2)) {
        return std::nullopt;
    }
    shape.width = static_cast<int>(width);
    shape.height = static_cast<int>(height);
    shape.colors = colorType == 2 ? 3 : 1;
    qsizetype at = 8;
    while (at + 12 <= bytes.size()) {
        const quint32 length = bigEndian32(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (length > quint32(bytes.size() - at - 12)) return std::nullopt;
        if (type == "IEND") return shape.idat.empty() ? std::nullopt : std::optional(shape);
        if (type == "tRNS") return std::nullopt;  // a transparent colour: composite instead
        if (type == "IDAT") shape.idat.append(bytes.constData() + at + 8, length);
        at += 12 + length;
    }
    return std::nullopt;
}

}  // namespace fp::engine
