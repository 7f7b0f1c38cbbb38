/*
 * Trims, counts and lower-cases UTF-8 text. Trimming and counting share one decoder that advances
 * one to four bytes per call, so malformed text can neither stall their loops nor carry them past
 * the end. Lower-casing needs no decoding, because bytes outside A to Z are left as they are.
 */
#include "core/text.h"

#include <cstdint>

namespace fp {
namespace {

bool isSpaceRune(std::uint32_t r) {
    switch (r) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return r >= 0x2000 && r <= 0x200A;
    }
}

// Decodes the code point starting at text[i]; sets len to its byte length (1 for an invalid byte).
std::uint32_t decodeAt(std::string_view text, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    auto cont = [&](std::size_t k) {
        // The bounds test comes first, so a sequence cut off by the end of the text counts as
        // invalid instead of being read past.
        return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F);
    };
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    // C0 and C1 could only start overlong forms of ASCII. For a valid pair, C2 A0 gives (2 << 6) |
    // 0x20 = 0xA0, the no-break space.
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && cont(1)) {
        len = 2;
        return ((b0 & 0x1Fu) << 6) | bits(1);
    }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        const std::uint32_t r = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
        // Overlong forms and surrogates fall through to the one-byte error result, so ED A0 80 is
        // taken as three invalid bytes.
        if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) {
            len = 3;
            return r;
        }
    }
    if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        const std::uint32_t r = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
        if (r >= 0x10000 && r <= 0x10FFFF) {
            len = 4;
            return r;
        }
    }
    len = 1;
    return 0xFFFD;
}

}  // namespace

std::string trimSpace(std::string_view text) {
    return trimWhere(text, isSpaceRune);
}

std::string trimWhere(std::string_view text, bool (*isSpace)(std::uint32_t)) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!isSpace(decodeAt(text, begin, len))) break;
        begin += len;
    }
    // Walk forward remembering where the last non-space rune ended.
    std::size_t end = begin;
    // For "  a b " begin is 2 and end moves to 3, then 5, leaving "a b"; the inner space stays.
    // Text of spaces alone leaves end equal to begin, giving an empty string.
    for (std::size_t i = begin; i < text.size();) {
        std::size_t len = 0;
        const bool space = isSpace(decodeAt(text, i, len));
        i += len;
        if (!space) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        std::size_t len = 0;
        decodeAt(text, i, len);
        i += len;
    }
    return count;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace fp
