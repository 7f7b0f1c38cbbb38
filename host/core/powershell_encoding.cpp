/*
 * Turns UTF-8 text into two forms for a PowerShell command line: the inside of a single-quoted
 * literal, and a whole script as Base64 over UTF-16LE. The two functions are independent; a caller
 * putting text into a script escapes it before the script is encoded. Neither fails: malformed
 * bytes pass through the first unchanged and become U+FFFD in the second.
 */
#include "core/powershell_encoding.h"

#include <QByteArray>
#include <cstdint>
#include <string_view>

namespace fp {

std::string escapePowerShellSingleQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        bool quote = text[i] == '\'';
        // U+2018..U+201B, in UTF-8 E2 80 98..9B.
        if (!quote && i + 2 < text.size() && text.compare(i, 2, "\xE2\x80") == 0) {
            // PowerShell also accepts these typographic quotes as single quotes, so leaving one
            // single would end the literal early. The three bytes are doubled as a unit: E2 80 99
            // becomes E2 80 99 E2 80 99.
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0x98 && last <= 0x9B) {
                quote = true;
                length = 3;
            }
        }
        const std::string_view piece(text.data() + i, length);
        out += piece;
        if (quote) out += piece;
        i += length;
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
    // Rejects overlong forms, values past Unicode's end and surrogates. E0 80 80 decodes to 0,
    // below the three-byte minimum of 0x800, so it gives U+FFFD; its two remaining bytes are then
    // read separately and give one each.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

// The low byte goes first whatever the machine's byte order, as UTF-16LE demands.
void appendUnit(QByteArray& out, char16_t unit) {
    out.append(static_cast<char>(unit & 0xFF));
    out.append(static_cast<char>((unit >> 8) & 0xFF));
}

}  // namespace

std::string encodePowerShellCommand(const std::string& script) {
    QByteArray utf16;
    utf16.reserve(static_cast<qsizetype>(script.size() * 2));
    for (std::size_t i = 0; i < script.size();) {
        const char32_t cp = decodeUtf8(script, i);
        if (cp > 0xFFFF) {
            // Splits the 20 bits above 0x10000 into a surrogate pair. For U+1F600 the offset is
            // 0xF600, giving 0xD83D and then 0xDE00.
            const char32_t offset = cp - 0x10000;
            appendUnit(utf16, static_cast<char16_t>(0xD800 + (offset >> 10)));
            appendUnit(utf16, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            appendUnit(utf16, static_cast<char16_t>(cp));
        }
    }
    return utf16.toBase64().toStdString();
}

}  // namespace fp
