#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace fp {

// Standard Base64: the alphabet with "+" and "/", padded with "=", no line breaks.
std::string base64Encode(std::string_view bytes);

// Decodes standard Base64 strictly: the closing "=" characters are required, every other
// character must be in the alphabet, and only line breaks ("\r", "\n") are skipped wherever they
// appear. Nothing else is trimmed. Fails with "illegal base64 data at input byte N", N being the
// offset of the offending character in text (or text's length when padding is missing).
Result<std::string> base64Decode(std::string_view text);

}  // namespace fp
