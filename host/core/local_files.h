#pragma once

#include <string>

#include "core/result.h"

namespace fp {

// The user's configuration directory: $XDG_CONFIG_HOME or ~/.config on Linux, %AppData% on
// Windows. Fails with "读取系统配置目录失败: %w".
Result<std::string> userConfigDir();

// The program folder (configuration directory joined with dirName), created with its missing
// parents (0755). A failure to create it is reported as "{createErrorPrefix}: %w".
Result<std::string> ensureProgramFolder(const std::string& dirName,
                                        const std::string& createErrorPrefix);

// Reads a whole file. The error is the platform's text, e.g. "open /x: No such file or
// directory"; notFound (when given) tells whether the file simply does not exist.
Result<std::string> readWholeFile(const std::string& path, bool* notFound = nullptr);

// Replaces the file at path with exactly bytes: written to a temporary file in the same folder,
// flushed, then renamed over the target, so a failed or interrupted write never leaves the old
// file half-written. A new file gets permission bits 0644. The error is the platform's text.
Status writeFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace fp
