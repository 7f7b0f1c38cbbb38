/*
 * Checks how a list of screens and a possibly missing stored layout become the window's size and
 * position at start-up. The tables feed plain values to the sizing functions, so no window or real
 * monitor is involved. A usable stored layout wins, a size computed from the primary screen comes
 * next, and without screens the plan leaves the window unchanged. Raising a size to the window's
 * minimum is a separate step that the plan does not include.
 */
#include "core/state/window_sizing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fp {
namespace {

TEST(WindowSizing, TakesEightyPercentOfThePrimaryScreenAtTheDesignProportions) {
    // For a height of 1080, 80% is 864 and the width follows from it as 1251. For 768 the product
    // is 614.4 and the fraction is dropped. The minimum applies to each side by itself: 834x576
    // becomes 834x600, while 695x480 grows on both sides to 800x600.
    const struct {
        std::vector<ScreenInfo> screens;
        Size computed;
        Size shown;  // after the window's minimum
    } cases[] = {
        {{{1080, true}}, {1251, 864}, {1251, 864}},
        {{{1440, true}}, {1668, 1152}, {1668, 1152}},
        {{{768, true}}, {889, 614}, {889, 614}},
        {{{720, true}}, {834, 576}, {834, 600}},
        {{{600, true}}, {695, 480}, {800, 600}},
        {{{1080, false}, {1440, true}}, {1668, 1152}, {1668, 1152}},  // primary listed second
        {{{768, false}, {1080, false}}, {889, 614}, {889, 614}},      // none marked: the first
        {{{768, true}, {1440, true}}, {889, 614}, {889, 614}},        // the first primary
        {{{0, true}}, {0, 0}, {800, 600}},
    };
    for (const auto& c : cases) {
        auto size = computeInitialWindowSize(c.screens);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.computed.width) << c.screens[0].height;
        EXPECT_EQ(size->height, c.computed.height) << c.screens[0].height;
        EXPECT_EQ(raiseToMinimum(*size), c.shown) << c.screens[0].height;
    }
    // No screens gives no size at all, which differs from the 0x0 computed for a screen of height
    // 0.
    EXPECT_FALSE(computeInitialWindowSize({}).has_value());
}

TEST(WindowSizing, PlansStartUpFromTheRememberedLayoutOrTheScreen) {
    using Kind = InitialPlacement::Kind;
    // No area is given for this screen, so stored positions cannot be tested against it and pass
    // through, apart from being limited to the int range.
    const std::vector<ScreenInfo> oneScreen = {{1080, true}};
    // A stored width or height of 0 or less discards the whole layout, position included. The
    // 300x200 case stays as stored because the plan does not apply the minimum. 64-bit values are
    // clamped to the int limits rather than cut to their low bits.
    const struct {
        const char* name;
        Result<WindowLayout> remembered;
        std::vector<ScreenInfo> screens;
        Kind kind;
        Size size;
        int x, y;
    } cases[] = {
        {"remembered, negative position kept",
         WindowLayout{-8, -8, 1300, 900},
         oneScreen,
         Kind::Remembered,
         {1300, 900},
         -8,
         -8},
        {"remembered below the minimum: the window raises it",
         WindowLayout{5, 6, 300, 200},
         oneScreen,
         Kind::Remembered,
         {300, 200},
         5,
         6},
        {"width 0", WindowLayout{10, 10, 0, 900}, oneScreen, Kind::Computed, {1251, 864}, 0, 0},
        {"negative height",
         WindowLayout{10, 10, 900, -1},
         oneScreen,
         Kind::Computed,
         {1251, 864},
         0,
         0},
        {"no file or a broken one",
         Error{"open x: No such file or directory"},
         oneScreen,
         Kind::Computed,
         {1251, 864},
         0,
         0},
        {"no screens", Error{"bad"}, {}, Kind::Unchanged, {0, 0}, 0, 0},
        {"values beyond the window system's range",
         WindowLayout{INT64_MIN, INT64_MAX, INT64_MAX, 1},
         oneScreen,
         Kind::Remembered,
         {INT32_MAX, 1},
         INT32_MIN,
         INT32_MAX},
    };
    for (const auto& c : cases) {
        const InitialPlacement plan = planInitialPlacement(c.remembered, c.screens);
        EXPECT_EQ(plan.kind, c.kind) << c.name;
        EXPECT_EQ(plan.size, c.size) << c.name;
        // Position is compared only for a remembered layout; the zeros in the other rows are
        // fillers.
        if (c.kind == Kind::Remembered) {
            EXPECT_EQ(plan.x, c.x) << c.name;
            EXPECT_EQ(plan.y, c.y) << c.name;
        }
    }
}

TEST(WindowSizing, BringsARememberedWindowOffEveryScreenOntoThePrimaryOne) {
    // Two monitors side by side; the primary one's area leaves 40 px for a task bar.
    const Rect left{0, 0, 1920, 1040};
    const Rect right{1920, 0, 2560, 1400};
    const std::vector<ScreenInfo> both = {{1080, true, left}, {1440, false, right}};
    const std::vector<ScreenInfo> primaryOnly = {{1080, true, left}};
    // A window that overlaps no known area is centred on the primary one: 1300x900 in 1920x1040
    // lands at (1920-1300)/2 = 310 and (1040-900)/2 = 70. One larger than the area is first cut to
    // it, which leaves 0, 0. Any overlap keeps the position: at -1290, -890 a 10x10 corner is
    // still visible. Starting at x = 1920 is no overlap, since the area ends before that column.
    const struct {
        const char* name;
        WindowLayout remembered;
        std::vector<ScreenInfo> screens;
        Size size;
        int x, y;
    } cases[] = {
        {"on the second monitor, still plugged in",
         {2100, 100, 1300, 900},
         both,
         {1300, 900},
         2100,
         100},
        {"on the second monitor, unplugged",
         {2100, 100, 1300, 900},
         primaryOnly,
         {1300, 900},
         310,
         70},
        {"larger than the primary area: cut down to it",
         {2000, 50, 2400, 1300},
         primaryOnly,
         {1920, 1040},
         0,
         0},
        {"far up and left", {-5000, -3000, 1000, 800}, primaryOnly, {1000, 800}, 460, 120},
        {"a corner still on the screen",
         {-1290, -890, 1300, 900},
         primaryOnly,
         {1300, 900},
         -1290,
         -890},
        {"touching the right edge only", {1920, 0, 800, 600}, primaryOnly, {800, 600}, 560, 220},
        {"screens of unknown area: kept as stored",
         {9000, 9000, 1300, 900},
         {{1080, true}},
         {1300, 900},
         9000,
         9000},
        {"beyond the int range",
         {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
         primaryOnly,
         {1920, 1040},
         0,
         0},
    };
    for (const auto& c : cases) {
        const InitialPlacement plan = planInitialPlacement(c.remembered, c.screens);
        EXPECT_EQ(plan.kind, InitialPlacement::Kind::Remembered) << c.name;
        EXPECT_EQ(plan.size, c.size) << c.name;
        EXPECT_EQ(plan.x, c.x) << c.name;
        EXPECT_EQ(plan.y, c.y) << c.name;
    }

    // The primary screen need not be the first listed, nor start at the origin.
    const std::vector<ScreenInfo> primarySecond = {{1080, false, {0, 0, 1920, 1080}},
                                                   {1440, true, {-2560, 0, 2560, 1440}}};
    const InitialPlacement plan =
        planInitialPlacement(WindowLayout{5000, 5000, 1000, 800}, primarySecond);
    // The centring offset is added to the area's own origin: (2560-1000)/2 = 780 from -2560, and
    // (1440-800)/2 = 320 from 0.
    EXPECT_EQ(plan.x, -2560 + 780);
    EXPECT_EQ(plan.y, 320);
}

}  // namespace
}  // namespace fp
