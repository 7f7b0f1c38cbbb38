#pragma once

#include <optional>
#include <vector>

#include "core/common/result.h"
#include "core/common/types.h"

namespace fp {

// The window never gets smaller than this; every size set below it is raised to it.
inline constexpr int kMinWindowWidth = 800;
inline constexpr int kMinWindowHeight = 600;

// The workspace page's design frame, whose proportions a computed window keeps.
inline constexpr int kDesignFrameWidth = 1440;
inline constexpr int kDesignFrameHeight = 994;

struct Size {
    int width = 0;
    int height = 0;
};

inline bool operator==(const Size& a, const Size& b) {
    return a.width == b.width && a.height == b.height;
}

// A rectangle in screen coordinates; empty when its width or height is 0 or less.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// One screen as the shell lists it; height in logical (scaled) pixels. `area` is the part a
// window may use (without task bars), empty when the shell does not know it.
struct ScreenInfo {
    int height = 0;
    bool primary = false;
    Rect area{};
};

// The first-run window size: 80 % of the height of the first primary screen (or of the first
// screen when none is marked), at the design frame's proportions, both truncated. Empty when
// there are no screens. Not yet raised to the minimum.
std::optional<Size> computeInitialWindowSize(const std::vector<ScreenInfo>& screens);

// The size the window actually takes for a requested size.
Size raiseToMinimum(Size size);

// Where start-up puts the window.
struct InitialPlacement {
    enum class Kind {
        Remembered,  // size then position from the layout file, not centred
        Computed,    // size from the screen, then centred
        Unchanged,   // no usable layout and no screen: the shell's initial size and position
    };
    Kind kind = Kind::Unchanged;
    Size size;  // requested size (Remembered, Computed); the window raises it to the minimum
    int x = 0;  // position (Remembered)
    int y = 0;
};

// A remembered layout is used when it loaded and both its width and height are above 0; its
// values are used as stored (clamped only to the range the window system takes), unless the
// screens' areas are known and the remembered rectangle meets none of them (a monitor was
// unplugged): the window then keeps its size, cut down to the primary screen's area, and is
// centred in that area.
InitialPlacement planInitialPlacement(const Result<WindowLayout>& remembered,
                                      const std::vector<ScreenInfo>& screens);

}  // namespace fp
