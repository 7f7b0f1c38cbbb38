/*
 * Converts bytes to padded Base64 text and back, three bytes to four symbols at a time. Both
 * directions rest on one alphabet: the encoder indexes it directly, and the decoder uses a reverse
 * table built from it at compile time. Decoding stops at the first error and returns no partial
 * output.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace fp {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbol values end at 63, so this mark cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xFF;

// "=" and line breaks also stay invalid in the table, so the decoder has to test for them after
// the lookup.
constexpr std::array<std::uint8_t, 256> makeDecodeMap() {
    std::array<std::uint8_t, 256> map{};
    for (auto& v : map) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) map[static_cast<unsigned char>(kAlphabet[i])] = i;
    return map;
}
constexpr std::array<std::uint8_t, 256> kDecodeMap = makeDecodeMap();

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

Error corruptAt(std::size_t offset) {
    return Error{"illegal base64 data at input byte " + std::to_string(offset)};
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) {
        // Without the step through unsigned char, a byte of 0x80 or more could be sign-extended
        // and spill into its neighbours' bits.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kAlphabet[v >> 18 & 0x3F];
        out += kAlphabet[v >> 12 & 0x3F];
        out += kAlphabet[v >> 6 & 0x3F];
        out += kAlphabet[v & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
        std::uint32_t v = at(i) << 16;
        if (rest == 2) v |= at(i + 1) << 8;
        out += kAlphabet[v >> 18 & 0x3F];
        out += kAlphabet[v >> 12 & 0x3F];
        out += rest == 2 ? kAlphabet[v >> 6 & 0x3F] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> base64Decode(std::string_view src) {
    std::string out;
    out.reserve(src.size() / 4 * 3);
    std::size_t si = 0;
    // One quantum of up to four symbols per round; a quantum with padding must end the input
    // (line breaks aside).
    while (true) {
        std::uint32_t symbols[4] = {0, 0, 0, 0};
        std::size_t count = 0;  // symbols of this quantum that carry data
        bool last = false;
        while (count < 4) {
            if (si == src.size()) {
                if (count == 0) return out;
                return corruptAt(si - count);  // a partial quantum without its padding
            }
            const char in = src[si++];
            const std::uint8_t value = kDecodeMap[static_cast<unsigned char>(in)];
            if (value != kInvalid) {
                symbols[count++] = value;
                continue;
            }
            if (isLineBreak(in)) continue;
            // Padding needs two symbols before it, because a single one carries 6 bits, less than
            // a byte.
            if (in != '=' || count < 2) return corruptAt(si - 1);
            if (count == 2) {
                // "==" closes a quantum of two symbols; the first "=" is already read.
                while (si < src.size() && isLineBreak(src[si])) ++si;
                if (si == src.size()) return corruptAt(src.size());
                if (src[si] != '=') return corruptAt(si - 1);
                ++si;
            }
            while (si < src.size() && isLineBreak(src[si])) ++si;
            if (si < src.size()) return corruptAt(si);  // anything after the padding
            last = true;
            break;
        }
        // Two symbols yield one byte, three yield two and four yield three, so "TWE=" gives back
        // "Ma".
        const std::uint32_t v = symbols[0] << 18 | symbols[1] << 12 | symbols[2] << 6 | symbols[3];
        out += static_cast<char>(v >> 16 & 0xFF);
        if (count >= 3) out += static_cast<char>(v >> 8 & 0xFF);
        if (count == 4) out += static_cast<char>(v & 0xFF);
        if (last) return out;
    }
}

}  // namespace fp
