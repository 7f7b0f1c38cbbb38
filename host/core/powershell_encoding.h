#pragma once

#include <string>

namespace fp {

// Prepares text for a PowerShell single-quoted literal: every single quote is doubled, nothing
// else changes (backticks and dollar signs have no meaning inside single quotes).
std::string escapePowerShellSingleQuoted(const std::string& text);

// The argument of PowerShell's -EncodedCommand: the script decoded as UTF-8 (an invalid byte
// becomes U+FFFD), written as UTF-16LE with "?" for code points above U+FFFF (PowerShell's
// decoder expects single units), then standard Base64 with padding and no line breaks.
std::string encodePowerShellCommand(const std::string& script);

}  // namespace fp
