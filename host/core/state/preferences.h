#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/common/result.h"

namespace fp {

// `preferences.json` in the program folder: one JSON object whose top-level keys each belong
// to one feature ("teamLedger", a print layout, ...). Each feature reads and writes its own key;
// the keys of others, known or not, are kept as they are when the file is written. The file
// has the form of the program's other JSON files (two-blank indentation, no line break at the
// end); keys match without regard to case when read. A file written by hand in that form
// works. Safe to call from any thread: updates in this process are serialised.

// The path of the file in the program folder named `configDir` (the folder is created).
Result<std::string> preferencesPath(const std::string& configDir);

// The value stored under `key`, or nothing when the file or the key is missing. Fails with
// "解析设置文件失败: %w" when the file is not a JSON object.
Result<std::optional<nlohmann::ordered_json>> loadPreference(const std::string& configDir,
                                                             const std::string& key);

// Stores `value` under `key` (replacing the key in any spelling of its case; a null value
// removes it), keeping every other key. A broken file is never overwritten: the update fails
// with "解析设置文件失败: %w" and the file stays as it was.
Status savePreference(const std::string& configDir, const std::string& key,
                      const nlohmann::ordered_json& value);

}  // namespace fp
