#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fp {

// Removes Unicode white space (QChar::isSpace: ASCII blanks, NEL, no-break space, U+1680,
// U+2000..U+200A, U+2028/9, U+202F, U+205F, U+3000) from both ends of UTF-8 text. Invalid bytes
// are content and kept as they are (a file name may hold them).
std::string trimSpace(std::string_view text);

// Removes from both ends of UTF-8 text the characters for which isSpace holds (for rules of
// white space other than trimSpace's). Invalid bytes are kept.
std::string trimWhere(std::string_view text, bool (*isSpace)(std::uint32_t));

// Number of Unicode code points in UTF-8 text.
std::size_t countCodePoints(std::string_view text);

// ASCII lower-casing.
std::string asciiLower(std::string_view text);

}  // namespace fp
