/*
 * Turns a window rectangle into a small JSON file and back. Loading resolves the path, reads the
 * whole file and passes the text to the decoder; saving resolves the same path, serialises in
 * memory and only then replaces the file. A failing step ends the call with its error, and nothing
 * is cached between calls.
 */
#include "core/state/window_layout.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/text.h"
#include "core/files/local_files.h"

namespace fp {
namespace {

constexpr const char* kLayoutFileName = "window_layout.json";

using Json = nlohmann::ordered_json;

}  // namespace

Result<WindowLayout> decodeWindowLayout(std::string_view text) {
    const Error unusable{"窗口布局文件格式不正确"};
    // Ordered: of two spellings of one key, the later in the file wins.
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    // The parser was told not to throw, so bad syntax arrives as a discarded value. A bare null
    // passes and has no items to visit, giving a layout of zeros.
    if (json.is_discarded() || !(json.is_object() || json.is_null())) return unusable;
    WindowLayout layout;
    const std::pair<const char*, std::int64_t*> fields[] = {
        {"x", &layout.X}, {"y", &layout.Y}, {"width", &layout.Width}, {"height", &layout.Height}};
    for (const auto& [key, value] : json.items()) {
        if (value.is_null()) continue;
        for (const auto& [name, field] : fields) {
            if (asciiLower(key) != name) continue;
            // Non-negative numbers are parsed as unsigned, so 9223372036854775808 must be refused
            // here or the conversion would turn it negative. 12.0 is a floating-point value and is
            // refused too.
            const bool whole64 =
                value.is_number_integer() &&
                (!value.is_number_unsigned() ||
                 value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max());
            if (!whole64) return unusable;
            *field = value.get<std::int64_t>();
        }
    }
    return layout;
}

Result<std::string> windowLayoutPath(const std::string& configDir) {
    // Loading comes through here as well, so even a first read creates the folder.
    auto folder = ensureProgramFolder(configDir, "创建配置目录失败");
    if (!folder) return Error{folder.error()};
    return joinPath(folder.value(), kLayoutFileName);
}

Result<WindowLayout> loadWindowLayout(const std::string& configDir) {
    auto path = windowLayoutPath(configDir);
    if (!path) return Error{path.error()};
    auto content = readWholeFile(path.value());
    if (!content) return Error{content.error()};
    return decodeWindowLayout(content.value());
}

Status saveWindowLayout(const std::string& configDir, const WindowLayout& layout) {
    auto path = windowLayoutPath(configDir);
    if (!path) return Error{path.error()};
    std::string text;
    try {
        Json json;
        json["x"] = layout.X;
        json["y"] = layout.Y;
        json["width"] = layout.Width;
        json["height"] = layout.Height;
        text = json.dump(2);
    } catch (const std::exception& e) {
        return wrapError("序列化窗口布局失败", e.what());
    }
    return writeFileAtomically(path.value(), text);
}

}  // namespace fp
