#include "engine/kinds/ofd/ofd_seal.h"

#include <array>

namespace fp::engine::ofd {

namespace {

struct Magic {
    SealPicture::Format format;
    QByteArray bytes;
};

// The content length of an OCTET STRING whose content begins at `start`, when its header sits
// right before it; none when no such header does.
std::optional<qsizetype> octetStringLength(const QByteArray& der, qsizetype start) {
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(der[at]); };
    // Short form: 04 len.
    if (start >= 2 && byte(start - 2) == 0x04 && byte(start - 1) < 0x80) return byte(start - 1);
    // Long form: 04 8n followed by n length bytes (n up to 4).
    for (int n = 1; n <= 4; ++n) {
        const qsizetype header = start - 2 - n;
        if (header < 0) break;
        if (byte(header) != 0x04 || byte(header + 1) != 0x80 + n) continue;
        qint64 length = 0;
        for (int k = 0; k < n; ++k) length = (length << 8) | byte(header + 2 + k);
        return static_cast<qsizetype>(length);
    }
    return std::nullopt;
}

}  // namespace

std::optional<SealPicture> sealPicture(const QByteArray& der) {
    static const std::array<Magic, 3> magics{{
        {SealPicture::Format::Ofd, QByteArray("PK\x03\x04", 4)},
        {SealPicture::Format::Png, QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {SealPicture::Format::Jpeg, QByteArray("\xFF\xD8\xFF", 3)},
    }};
    qsizetype best = -1;
    const Magic* found = nullptr;
    for (const Magic& magic : magics) {
        const qsizetype at = der.indexOf(magic.bytes);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            found = &magic;
        }
    }
    if (!found) return std::nullopt;
    qsizetype length = der.size() - best;
    if (const auto declared = octetStringLength(der, best)) {
        if (*declared > 0 && *declared <= length) length = *declared;
    }
    return SealPicture{found->format, der.mid(best, length)};
}

}  // namespace fp::engine::ofd
