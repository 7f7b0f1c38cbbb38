#pragma once

#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/common/types.h"

namespace fp {

// The window layout file's text as a layout: keys in any order and letter case, unknown keys and
// null values ignored, the later of two spellings of one key winning. A value that is not a
// whole 64-bit number, or text that is no JSON object, fails: there is no remembered layout.
// Fields the text does not name stay 0.
Result<WindowLayout> decodeWindowLayout(std::string_view text);

// window_layout.json in the program folder (user configuration directory joined with configDir),
// creating the folder; "创建配置目录失败: %w" when it cannot be made.
Result<std::string> windowLayoutPath(const std::string& configDir);

// The remembered layout; the folder's, the platform's or the decoder's error when there is none.
Result<WindowLayout> loadWindowLayout(const std::string& configDir);

// Writes the layout in the file's form (two-blank indentation), replacing the file atomically.
Status saveWindowLayout(const std::string& configDir, const WindowLayout& layout);

}  // namespace fp
