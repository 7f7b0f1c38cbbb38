// The window layout file's reader. A layout that decodes is written back in the file's form and
// must read back as the same layout.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/state/window_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fp::Result<fp::WindowLayout> layout = fp::decodeWindowLayout(text);
    if (!layout) {
        if (layout.error().empty()) std::abort();
        return 0;
    }
    const fp::WindowLayout& l = layout.value();
    const nlohmann::ordered_json written{
        {"x", l.X}, {"y", l.Y}, {"width", l.Width}, {"height", l.Height}};
    const fp::Result<fp::WindowLayout> again = fp::decodeWindowLayout(written.dump(2));
    if (!again || again.value().X != l.X || again.value().Y != l.Y ||
        again.value().Width != l.Width || again.value().Height != l.Height) {
        std::abort();
    }
    return 0;
}
