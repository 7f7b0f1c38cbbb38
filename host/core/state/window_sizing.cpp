#include "core/state/window_sizing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace fp {
namespace {

int clampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// The first screen marked primary, else the first one; screens must not be empty.
const ScreenInfo& primaryScreen(const std::vector<ScreenInfo>& screens) {
    auto screen =
        std::find_if(screens.begin(), screens.end(), [](const ScreenInfo& s) { return s.primary; });
    return screen == screens.end() ? screens.front() : *screen;
}

// In 64 bits: a remembered rectangle may reach past the int range.
bool meets(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
           const Rect& area) {
    return x < std::int64_t{area.x} + area.width && std::int64_t{area.x} < x + width &&
           y < std::int64_t{area.y} + area.height && std::int64_t{area.y} < y + height;
}

// True when the screens' areas are known and the window's rectangle meets none of them.
bool offEveryScreen(const InitialPlacement& plan, const std::vector<ScreenInfo>& screens) {
    bool known = false;
    for (const ScreenInfo& screen : screens) {
        if (screen.area.empty()) continue;
        known = true;
        if (meets(plan.x, plan.y, plan.size.width, plan.size.height, screen.area)) return false;
    }
    return known;
}

}  // namespace

std::optional<Size> computeInitialWindowSize(const std::vector<ScreenInfo>& screens) {
    if (screens.empty()) return std::nullopt;
    const ScreenInfo& screen = primaryScreen(screens);
    // Double precision and truncation toward zero, in this order, give the documented sizes
    // (1080 -> 1251 x 864).
    const int height = static_cast<int>(static_cast<double>(screen.height) * 0.8);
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
        if (screens.empty() || !offEveryScreen(plan, screens)) return plan;
        // Nobody could see or reach the window there: bring it onto the primary screen.
        const Rect& area = primaryScreen(screens).area;
        if (area.empty()) return plan;
        plan.size.width = std::min(plan.size.width, area.width);
        plan.size.height = std::min(plan.size.height, area.height);
        plan.x = area.x + (area.width - plan.size.width) / 2;
        plan.y = area.y + (area.height - plan.size.height) / 2;
        return plan;
    }
    if (auto size = computeInitialWindowSize(screens)) {
        plan.kind = InitialPlacement::Kind::Computed;
        plan.size = *size;
    }
    return plan;
}

}  // namespace fp
