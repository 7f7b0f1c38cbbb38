#pragma once

#include <string_view>

#include "core/result.h"
#include "core/types.h"

namespace fp {

// The window layout file's text as a layout: keys in any order and letter case, unknown keys and
// null values ignored, the later of two spellings of one key winning. A value that is not a
// whole 64-bit number, or text that is no JSON object, fails: there is no remembered layout.
// Fields the text does not name stay 0.
Result<WindowLayout> decodeWindowLayout(std::string_view text);

}  // namespace fp
