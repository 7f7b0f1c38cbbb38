#include "core/window_sizing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace fp {
namespace {

int clampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<Size> computeInitialWindowSize(const std::vector<ScreenInfo>& screens) {
    if (screens.empty()) return std::nullopt;
    auto screen =
        std::find_if(screens.begin(), screens.end(), [](const ScreenInfo& s) { return s.primary; });
    if (screen == screens.end()) screen = screens.begin();
    // Double precision and truncation toward zero, in this order, give the documented sizes
    // (1080 -> 1251 x 864).
    const int height = static_cast<int>(static_cast<double>(screen->height) * 0.8);
    const int width = static_cast<int>(static_cast<double>(kDesignFrameWidth) * height /
                                       static_cast<double>(kDesignFrameHeight));
    return Size{width, height};
}

Size raiseToMinimum(Size size) {
    return Size{std::max(size.width, kMinWindowWidth), std::max(size.height, kMinWindowHeight)};
}

InitialPlacement planInitialPlacement(const Result<WindowLayout>& remembered,
                                      const std::vector<ScreenInfo>& screens) {
    InitialPlacement plan;
    if (remembered.ok() && remembered.value().Width > 0 && remembered.value().Height > 0) {
        const WindowLayout& layout = remembered.value();
        plan.kind = InitialPlacement::Kind::Remembered;
        plan.size = Size{clampToInt(layout.Width), clampToInt(layout.Height)};
        plan.x = clampToInt(layout.X);
        plan.y = clampToInt(layout.Y);
        return plan;
    }
    if (auto size = computeInitialWindowSize(screens)) {
        plan.kind = InitialPlacement::Kind::Computed;
        plan.size = *size;
    }
    return plan;
}

}  // namespace fp
