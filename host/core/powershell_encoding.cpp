#include "core/powershell_encoding.h"

#include <QByteArray>
#include <cstdint>

namespace fp {

std::string escapePowerShellSingleQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i. A byte that does not start a complete,
// shortest-form sequence of a scalar value yields U+FFFD and only that byte is consumed.
char32_t decodeUtf8(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

}  // namespace

std::string encodePowerShellCommand(const std::string& script) {
    QByteArray utf16;
    utf16.reserve(static_cast<qsizetype>(script.size() * 2));
    for (std::size_t i = 0; i < script.size();) {
        char32_t cp = decodeUtf8(script, i);
        if (cp > 0xFFFF) cp = U'?';
        utf16.append(static_cast<char>(cp & 0xFF));
        utf16.append(static_cast<char>((cp >> 8) & 0xFF));
    }
    return utf16.toBase64().toStdString();
}

}  // namespace fp
