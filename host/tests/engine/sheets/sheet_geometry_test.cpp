#include "engine/sheets/sheet_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using fp::engine::kA4LongPoints;
using fp::engine::kA4ShortPoints;
using fp::engine::placeOnSheet;
using fp::engine::pointsPerSheetPixel;
using fp::engine::SheetFrame;
using fp::engine::sheetFrame;
using fp::engine::SheetLayout;
using fp::engine::sheetLayoutNamed;
using fp::engine::SheetLine;
using fp::engine::SheetRect;

namespace {

void expectRect(const SheetRect& actual, const SheetRect& expected) {
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

TEST(SheetFrame, HoldsTheSlotsAndDividersOfEachLayout) {
    const struct {
        SheetLayout layout;
        bool landscape;
        int width;
        int height;
        std::vector<SheetRect> cells;
        std::vector<SheetLine> dividers;
        bool turnPortrait;
        bool topAligned;
    } cases[] = {
        {SheetLayout::Single, false, 3508, 4961, {{0, 0, 3508, 4961}}, {}, false, true},
        {SheetLayout::Dual,
         false,
         3508,
         4961,
         {{68, 68, 3372, 2320}, {68, 2574, 3372, 2320}},
         {{68, 2481, 3440, 2481}},
         false,
         false},
        {SheetLayout::Quad,
         true,
         4961,
         3508,
         {{68, 68, 2379, 1652},
          {2515, 68, 2379, 1652},
          {68, 1788, 2379, 1652},
          {2515, 1788, 2379, 1652}},
         {{2481, 68, 2481, 3440}, {68, 1754, 4893, 1754}},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        const SheetFrame frame = sheetFrame(c.layout);
        EXPECT_EQ(frame.layout, c.layout);
        EXPECT_EQ(frame.landscape, c.landscape);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        ASSERT_EQ(frame.cells.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) expectRect(frame.cells[i], c.cells[i]);
        ASSERT_EQ(frame.dividers.size(), c.dividers.size());
        for (size_t i = 0; i < c.dividers.size(); ++i) {
            EXPECT_DOUBLE_EQ(frame.dividers[i].x1, c.dividers[i].x1);
            EXPECT_DOUBLE_EQ(frame.dividers[i].y1, c.dividers[i].y1);
            EXPECT_DOUBLE_EQ(frame.dividers[i].x2, c.dividers[i].x2);
            EXPECT_DOUBLE_EQ(frame.dividers[i].y2, c.dividers[i].y2);
        }
        EXPECT_DOUBLE_EQ(frame.dividerWidth, 6);
        EXPECT_EQ(frame.turnPortrait, c.turnPortrait);
        EXPECT_EQ(frame.topAligned, c.topAligned);
    }
}

TEST(SheetFrame, LayoutsAreNamedSingleAndQuadAndAnythingElseIsDual) {
    const std::pair<std::string, SheetLayout> cases[] = {
        {"single", SheetLayout::Single}, {"quad", SheetLayout::Quad},
        {"dual", SheetLayout::Dual},     {"", SheetLayout::Dual},
        {"Quad", SheetLayout::Dual},     {"single ", SheetLayout::Dual},
    };
    for (const auto& [name, layout] : cases) EXPECT_EQ(sheetLayoutNamed(name), layout) << name;
}

TEST(PlaceOnSheet, FitsKeepingProportionsCentredOrHungFromTheTopAndTurnsPortraitPagesInQuad) {
    const SheetFrame single = sheetFrame(SheetLayout::Single);
    const SheetFrame dual = sheetFrame(SheetLayout::Dual);
    const SheetFrame quad = sheetFrame(SheetLayout::Quad);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double width;
        double height;
        const SheetFrame& frame;
        size_t cell;
        SheetRect box;
        bool turned;
    } cases[] = {
        // 3372 / 2320 = 1.4534: wider pages touch the sides, taller ones top and bottom.
        {"wide page, dual", 1686, 580, dual, 0, {68, 648, 3372, 1160}, false},
        {"tall page, dual", 1160, 2320, dual, 1, {1174, 2574, 1160, 2320}, false},
        {"portrait page, dual, not turned",
         210,
         297,
         dual,
         0,
         {933.7979798, 68, 1640.4040404, 2320},
         false},
        {"small page is enlarged", 3.372, 2.32, dual, 0, {68, 68, 3372, 2320}, false},
        {"portrait page, quad, turned", 1000, 2000, quad, 1, {2515, 299.25, 2379, 1189.5}, true},
        {"near-square portrait page, quad, turned",
         1000,
         1200,
         quad,
         3,
         {2713.3, 1788, 1982.4, 1652},
         true},
        {"square page, quad, not turned", 500, 500, quad, 2, {431.5, 1788, 1652, 1652}, false},
        {"landscape page, quad", 2379, 826, quad, 0, {68, 481, 2379, 826}, false},
        {"landscape page, single, hung from the top",
         3508,
         1754,
         single,
         0,
         {0, 0, 3508, 1754},
         false},
        {"tall page, single, centred across", 1000, 4961, single, 0, {1254, 0, 1000, 4961}, false},
        {"portrait page, single, never turned",
         100,
         200,
         single,
         0,
         {513.75, 0, 2480.5, 4961},
         false},
        {"no size: the whole slot", 0, 100, dual, 0, {68, 68, 3372, 2320}, false},
        {"no size: NaN", nan, 100, quad, 0, {68, 68, 2379, 1652}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = placeOnSheet(c.width, c.height, c.frame.cells[c.cell], c.frame);
        EXPECT_EQ(placement.turned, c.turned);
        EXPECT_NEAR(placement.box.x, c.box.x, 1e-6);
        EXPECT_NEAR(placement.box.y, c.box.y, 1e-6);
        EXPECT_NEAR(placement.box.width, c.box.width, 1e-6);
        EXPECT_NEAR(placement.box.height, c.box.height, 1e-6);
    }
}

TEST(PlaceOnSheet, SheetPixelsAreA4PointsOnTheShortEdge) {
    EXPECT_DOUBLE_EQ(3508 * pointsPerSheetPixel(), kA4ShortPoints);
    // The long edge of the pixel frame falls short of A4 by less than a tenth of a point.
    EXPECT_NEAR(4961 * pointsPerSheetPixel(), kA4LongPoints, 0.1);
}

}  // namespace
