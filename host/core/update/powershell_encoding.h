#pragma once

#include <string>

namespace fp {

// Prepares text for a PowerShell single-quoted literal: every character that PowerShell takes as
// a single quote (U+0027 and the typographic U+2018, U+2019, U+201A, U+201B) is doubled, so the
// pair stands for that character and cannot end the literal. Nothing else changes: backticks
// and dollar signs have no meaning inside single quotes.
std::string escapePowerShellSingleQuoted(const std::string& text);

// The argument of PowerShell's -EncodedCommand: the script decoded as UTF-8 (an invalid byte
// becomes U+FFFD), written as UTF-16LE (code points above U+FFFF as surrogate pairs, so a path
// holding one is still the same path), then standard Base64 with padding and no line breaks.
std::string encodePowerShellCommand(const std::string& script);

}  // namespace fp
