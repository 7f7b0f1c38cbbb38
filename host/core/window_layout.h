#pragma once

#include <string_view>

#include "core/result.h"
#include "core/types.h"

namespace fp {

// The window layout file's text as a layout: keys in any order and letter case, unknown keys and
// null values ignored, the later of two spellings of one key winning; a value that is not a
// whole 64-bit number, or text that is no JSON, fails with the decoder's description. Fields
// the text does not name stay 0.
Result<WindowLayout> decodeWindowLayout(std::string_view text);

}  // namespace fp
