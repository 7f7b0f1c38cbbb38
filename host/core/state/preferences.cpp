#include "core/state/preferences.h"

#include <mutex>

#include "core/common/text.h"
#include "core/files/local_files.h"

namespace fp {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPreferencesFileName = "preferences.json";
constexpr const char* kParseErrorPrefix = "解析设置文件失败";

// Read-modify-write of the whole file by several features at once would lose an update.
std::mutex& fileMutex() {
    static std::mutex mutex;
    return mutex;
}

// The file's object; an empty object when the file is missing or blank.
Result<Json> readPreferences(const std::string& path) {
    bool notFound = false;
    auto content = readWholeFile(path, &notFound);
    if (!content) {
        if (notFound) return Json::object();
        return Error{content.error()};
    }
    if (trimSpace(content.value()).empty()) return Json::object();
    const Json json = Json::parse(content.value(), nullptr, false);
    if (json.is_discarded()) return wrapError(kParseErrorPrefix, "不是有效的 JSON");
    if (!json.is_object()) return wrapError(kParseErrorPrefix, "内容不是 JSON 对象");
    return json;
}

}  // namespace

Result<std::string> preferencesPath(const std::string& configDir) {
    auto folder = ensureProgramFolder(configDir, "创建配置目录失败");
    if (!folder) return Error{folder.error()};
    return joinPath(folder.value(), kPreferencesFileName);
}

Result<std::optional<Json>> loadPreference(const std::string& configDir, const std::string& key) {
    auto path = preferencesPath(configDir);
    if (!path) return Error{path.error()};
    std::lock_guard<std::mutex> lock(fileMutex());
    auto json = readPreferences(path.value());
    if (!json) return Error{json.error()};
    std::optional<Json> found;
    // Of two spellings of one key, the later in the file wins, as in the other files.
    const std::string wanted = asciiLower(key);
    for (const auto& [name, value] : json.value().items()) {
        if (asciiLower(name) == wanted) found = value;
    }
    return found;
}

Status savePreference(const std::string& configDir, const std::string& key, const Json& value) {
    auto path = preferencesPath(configDir);
    if (!path) return Error{path.error()};
    std::lock_guard<std::mutex> lock(fileMutex());
    auto json = readPreferences(path.value());
    if (!json) return Error{json.error()};
    Json updated = Json::object();
    bool placed = false;
    const std::string wanted = asciiLower(key);
    for (const auto& [name, old] : json.value().items()) {
        if (asciiLower(name) != wanted) {
            updated[name] = old;
        } else if (!placed && !value.is_null()) {
            // The key keeps its place in the file, in the spelling asked for.
            updated[key] = value;
            placed = true;
        }
    }
    if (!placed && !value.is_null()) updated[key] = value;
    std::string text;
    try {
        text = updated.dump(2);
    } catch (const std::exception& e) {
        return wrapError("序列化设置失败", e.what());
    }
    return writeFileAtomically(path.value(), text);
}

}  // namespace fp
