#include "engine/sheets/sheet_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace fp::engine;

namespace {

void expectRect(const SheetRect& actual, const SheetRect& expected) {
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

void expectLine(const SheetLine& actual, const SheetLine& expected) {
    EXPECT_DOUBLE_EQ(actual.x1, expected.x1);
    EXPECT_DOUBLE_EQ(actual.y1, expected.y1);
    EXPECT_DOUBLE_EQ(actual.x2, expected.x2);
    EXPECT_DOUBLE_EQ(actual.y2, expected.y2);
}

// The original three layouts to the pixel, and the new presets.
TEST(SheetFrame, HoldsTheCellsAndLinesOfEveryPreset) {
    const struct {
        SheetPreset preset;
        bool landscape;
        int width;
        int height;
        std::vector<SheetRect> cells;
        std::vector<SheetLine> lines;
        bool turn;
        PageFit fit;
        bool topAligned;
    } cases[] = {
        {SheetPreset::Single,
         false,
         3508,
         4961,
         {{0, 0, 3508, 4961}},
         {},
         false,
         PageFit::Fill,
         true},
        {SheetPreset::Dual,
         false,
         3508,
         4961,
         {{68, 68, 3372, 2320}, {68, 2574, 3372, 2320}},
         {{68, 2481, 3440, 2481}},
         false,
         PageFit::Fill,
         false},
        {SheetPreset::Quad,
         true,
         4961,
         3508,
         {{68, 68, 2379, 1652},
          {2515, 68, 2379, 1652},
          {68, 1788, 2379, 1652},
          {2515, 1788, 2379, 1652}},
         {{2481, 68, 2481, 3440}, {68, 1754, 4893, 1754}},
         true,
         PageFit::Fill,
         false},
        {SheetPreset::Six,
         false,
         3508,
         4961,
         {{68, 68, 1652, 1563},
          {1788, 68, 1652, 1563},
          {68, 1699, 1652, 1563},
          {1788, 1699, 1652, 1563},
          {68, 3330, 1652, 1563},
          {1788, 3330, 1652, 1563}},
         {{1754, 68, 1754, 4893}, {68, 1665, 3440, 1665}, {68, 3296, 3440, 3296}},
         true,
         PageFit::Fill,
         false},
        {SheetPreset::Eight,
         false,
         3508,
         4961,
         {{68, 68, 1652, 1155},
          {1788, 68, 1652, 1155},
          {68, 1291, 1652, 1155},
          {1788, 1291, 1652, 1155},
          {68, 2514, 1652, 1155},
          {1788, 2514, 1652, 1155},
          {68, 3737, 1652, 1155},
          {1788, 3737, 1652, 1155}},
         {{1754, 68, 1754, 4893},
          {68, 1257, 3440, 1257},
          {68, 2480, 3440, 2480},
          {68, 3703, 3440, 3703}},
         true,
         PageFit::Fill,
         false},
        // A5 is 148 × 210 mm: 2472 × 3508 sheet pixels.
        {SheetPreset::A5Single,
         true,
         3508,
         2472,
         {{0, 0, 3508, 2472}},
         {},
         true,
         PageFit::ActualSize,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        const SheetFrame frame = sheetFrame(presetLayout(c.preset));
        EXPECT_EQ(frame.landscape, c.landscape);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        ASSERT_EQ(frame.cells.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) expectRect(frame.cells[i], c.cells[i]);
        ASSERT_EQ(frame.lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) expectLine(frame.lines[i], c.lines[i]);
        EXPECT_DOUBLE_EQ(frame.lineWidth, 6);
        EXPECT_EQ(frame.turn, c.turn);
        EXPECT_EQ(frame.fit, c.fit);
        EXPECT_EQ(frame.topAligned, c.topAligned);
    }
}

TEST(SheetFrame, CutLinesRunFromEdgeToEdgeThroughTheGaps) {
    SheetLayout layout = presetLayout(SheetPreset::Quad);
    layout.line = CellLine::CutLine;
    const SheetFrame frame = sheetFrame(layout);
    ASSERT_EQ(frame.lines.size(), 2u);
    expectLine(frame.lines[0], {2481, 0, 2481, 3508});
    expectLine(frame.lines[1], {0, 1754, 4961, 1754});
    layout.line = CellLine::None;
    EXPECT_TRUE(sheetFrame(layout).lines.empty());
}

// Every grid on every paper: the cells fill the sheet in rows, inside equal margins (to the
// rounding of each cell), apart by the gap, and every line runs through a gap, clear of cells.
TEST(SheetFrame, LaysOutEveryGridOnEveryPaper) {
    const Paper papers[] = {Paper::A4, Paper::A5,     Paper::B5,
                            Paper::A3, Paper::Letter, Paper::Legal};
    const struct {
        Paper paper;
        double width;
        double height;
    } sizes[] = {{Paper::A4, 210, 297},         {Paper::A5, 148, 210},
                 {Paper::B5, 182, 257},         {Paper::A3, 297, 420},
                 {Paper::Letter, 215.9, 279.4}, {Paper::Legal, 215.9, 355.6}};
    for (const Paper paper : papers) {
        for (const bool landscape : {false, true}) {
            for (int rows = 1; rows <= 6; ++rows) {
                for (int columns = 1; columns <= 6; ++columns) {
                    for (const CellLine line : {CellLine::Divider, CellLine::CutLine}) {
                        SCOPED_TRACE(std::string(paperName(paper)) +
                                     (landscape ? " landscape " : " ") + std::to_string(rows) +
                                     "x" + std::to_string(columns));
                        SheetLayout layout;
                        layout.paper = paper;
                        layout.landscape = landscape;
                        layout.rows = rows;
                        layout.columns = columns;
                        layout.marginMm = 5;
                        layout.gapMm = 3;
                        layout.line = line;
                        const SheetFrame frame = sheetFrame(layout);
                        for (const auto& size : sizes) {
                            if (size.paper != paper) continue;
                            const double shortEdge = std::floor(size.width * 3508 / 210 + 0.5);
                            const double longEdge = std::floor(size.height * 3508 / 210 + 0.5);
                            EXPECT_EQ(frame.width, landscape ? longEdge : shortEdge);
                            EXPECT_EQ(frame.height, landscape ? shortEdge : longEdge);
                            EXPECT_NEAR(frame.widthPoints,
                                        (landscape ? size.height : size.width) * 72 / 25.4, 1e-9);
                        }
                        EXPECT_EQ(frame.margin, 84);  // 5 mm
                        EXPECT_EQ(frame.gap, 50);     // 3 mm
                        ASSERT_EQ(frame.cells.size(), static_cast<size_t>(rows * columns));
                        for (int i = 0; i < rows * columns; ++i) {
                            const SheetRect& cell = frame.cells[static_cast<size_t>(i)];
                            const SheetRect& first = frame.cells.front();
                            EXPECT_DOUBLE_EQ(cell.x, 84 + (i % columns) * (first.width + 50));
                            EXPECT_DOUBLE_EQ(cell.y, 84 + (i / columns) * (first.height + 50));
                            EXPECT_DOUBLE_EQ(cell.width, first.width);
                            EXPECT_DOUBLE_EQ(cell.height, first.height);
                        }
                        const SheetRect& last = frame.cells.back();
                        EXPECT_NEAR(frame.width - (last.x + last.width), 84, 0.5 * columns);
                        EXPECT_NEAR(frame.height - (last.y + last.height), 84, 0.5 * rows);
                        ASSERT_EQ(frame.lines.size(), static_cast<size_t>(rows - 1 + columns - 1));
                        for (const SheetLine& l : frame.lines) {
                            for (const SheetRect& cell : frame.cells) {
                                const bool vertical = l.x1 == l.x2;
                                const double at = vertical ? l.x1 : l.y1;
                                const double from = vertical ? cell.x : cell.y;
                                const double to = from + (vertical ? cell.width : cell.height);
                                EXPECT_TRUE(at <= from - 25 || at >= to + 25) << at;
                            }
                            const double start = line == CellLine::CutLine ? 0 : 84;
                            EXPECT_EQ(l.x1 == l.x2 ? l.y1 : l.x1, start);
                        }
                    }
                }
            }
        }
    }
}

TEST(SheetLayout, IsBroughtWithinItsBounds) {
    const struct {
        const char* name;
        int rows;
        int columns;
        double margin;
        double gap;
        int wantRows;
        int wantColumns;
        double wantMargin;
        double wantGap;
    } cases[] = {
        {"in bounds", 3, 2, 5, 3, 3, 2, 5, 3},
        {"grid below one", 0, -2, 5, 3, 1, 1, 5, 3},
        {"grid above six", 7, 10, 5, 3, 6, 6, 5, 3},
        {"negative spacing", 2, 2, -1, -4, 2, 2, 0, 0},
        {"not a number", 2, 2, std::numeric_limits<double>::quiet_NaN(),
         std::numeric_limits<double>::infinity(), 2, 2, 0, 0},
        // 50 mm margins on A4's 210 mm leave 110 mm: six columns of 10 mm take 60, so 50 is
        // left for five gaps.
        {"spacing up to 50 mm, cells at least 10 mm", 1, 6, 80, 40, 1, 6, 50, 10},
        {"margin shrunk before the gap", 1, 6, 50, 20, 1, 6, 50, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetLayout layout;
        layout.rows = c.rows;
        layout.columns = c.columns;
        layout.marginMm = c.margin;
        layout.gapMm = c.gap;
        const SheetLayout bounded = boundedLayout(layout);
        EXPECT_EQ(bounded.rows, c.wantRows);
        EXPECT_EQ(bounded.columns, c.wantColumns);
        EXPECT_DOUBLE_EQ(bounded.marginMm, c.wantMargin);
        EXPECT_DOUBLE_EQ(bounded.gapMm, c.wantGap);
    }
    // A6 × 6 grid on A5 with wide margins: every cell keeps 10 mm.
    SheetLayout tight;
    tight.paper = Paper::A5;
    tight.rows = 6;
    tight.columns = 6;
    tight.marginMm = 50;
    tight.gapMm = 50;
    const SheetFrame frame = sheetFrame(tight);
    EXPECT_GE(frame.cells.front().width, sheetPixelsOfMillimetres(10) - 1);
    EXPECT_GE(frame.cells.front().height, sheetPixelsOfMillimetres(10) - 1);
}

TEST(SheetLayout, PresetsAndPapersByName) {
    const std::pair<std::string, SheetPreset> presets[] = {
        {"single", SheetPreset::Single}, {"dual", SheetPreset::Dual},
        {"quad", SheetPreset::Quad},     {"six", SheetPreset::Six},
        {"eight", SheetPreset::Eight},   {"a5-single", SheetPreset::A5Single},
    };
    for (const auto& [name, preset] : presets) {
        EXPECT_EQ(presetNamed(name), preset) << name;
    }
    EXPECT_FALSE(presetNamed("Quad"));
    EXPECT_FALSE(presetNamed("custom"));
    // The older rule: anything but "single" and "quad" is two per sheet.
    EXPECT_EQ(sheetLayoutNamed("quad"), presetLayout(SheetPreset::Quad));
    EXPECT_EQ(sheetLayoutNamed("single"), presetLayout(SheetPreset::Single));
    for (const char* other : {"dual", "", "Quad", "single ", "six"}) {
        EXPECT_EQ(sheetLayoutNamed(other), presetLayout(SheetPreset::Dual)) << other;
    }
    for (const Paper paper :
         {Paper::A4, Paper::A5, Paper::B5, Paper::A3, Paper::Letter, Paper::Legal}) {
        EXPECT_EQ(paperNamed(paperName(paper)), paper);
    }
    EXPECT_FALSE(paperNamed("a4"));
}

TEST(PlaceOnSheet, FitsKeepingProportionsCentredOrHungFromTheTopAndTurnsWhereThatIsLarger) {
    const SheetFrame single = sheetFrame(presetLayout(SheetPreset::Single));
    const SheetFrame dual = sheetFrame(presetLayout(SheetPreset::Dual));
    const SheetFrame quad = sheetFrame(presetLayout(SheetPreset::Quad));
    const SheetFrame six = sheetFrame(presetLayout(SheetPreset::Six));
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
        // Six: cells of 1652 × 1563. A wide invoice is larger upright, a tall slip turned.
        {"wide invoice, six, upright",
         241,
         140,
         six,
         0,
         {68, 369.6659751, 1652, 959.6680498},
         false},
        {"tall slip, six, turned", 100, 300, six, 0, {68, 574.1666667, 1652, 550.6666667}, true},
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

// Actual size: a page in points at its own size (1 / pointsPerSheetPixel pixels per point),
// shrunk only when it does not fit; a picture (no points) fills.
TEST(PlaceOnSheet, AtActualSizeShrinksOnlyWhatDoesNotFit) {
    const double px = 1 / pointsPerSheetPixel();
    SheetLayout tickets = presetLayout(SheetPreset::Quad);
    tickets.fit = PageFit::ActualSize;
    const SheetFrame quad = sheetFrame(tickets);
    const SheetFrame a5 = sheetFrame(presetLayout(SheetPreset::A5Single));
    const struct {
        const char* name;
        double width;
        double height;
        double pointsPerUnit;
        const SheetFrame& frame;
        SheetRect box;
        bool turned;
    } cases[] = {
        {"a ticket at its own size, centred",
         240,
         150,
         1,
         quad,
         {68 + (2379 - 240 * px) / 2, 68 + (1652 - 150 * px) / 2, 240 * px, 150 * px},
         false},
        {"at its own size either way: stays upright",
         100,
         200,
         1,
         quad,
         {68 + (2379 - 100 * px) / 2, 68 + (1652 - 200 * px) / 2, 100 * px, 200 * px},
         false},
        {"the same in page-image pixels (3 per point)",
         300,
         600,
         1.0 / 3,
         quad,
         {68 + (2379 - 100 * px) / 2, 68 + (1652 - 200 * px) / 2, 100 * px, 200 * px},
         false},
        {"an A4 page is shrunk and turned",
         595.27559,
         841.88976,
         1,
         quad,
         {68 + (2379 - 1652 * 841.88976 / 595.27559) / 2, 68, 1652 * 841.88976 / 595.27559, 1652},
         true},
        {"a picture fills", 300, 150, 0, quad, {68, 68 + (1652 - 1189.5) / 2, 2379, 1189.5}, false},
        // 210 × 140 mm on A5 landscape (210 × 148 mm): its own size, hung from the top.
        {"a fully digital invoice on A5",
         595.27559,
         396.85039,
         1,
         a5,
         {0, 0, 3508, 2338.666667},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement =
            placeOnSheet(c.width, c.height, c.frame.cells[0], c.frame, c.pointsPerUnit);
        EXPECT_EQ(placement.turned, c.turned);
        EXPECT_NEAR(placement.box.x, c.box.x, 1e-4);
        EXPECT_NEAR(placement.box.y, c.box.y, 1e-4);
        EXPECT_NEAR(placement.box.width, c.box.width, 1e-4);
        EXPECT_NEAR(placement.box.height, c.box.height, 1e-4);
    }
}

TEST(PlaceOnSheet, SheetPixelsAreA4PointsOnTheShortEdge) {
    EXPECT_DOUBLE_EQ(3508 * pointsPerSheetPixel(), kA4ShortPoints);
    // The long edge of the pixel frame falls short of A4 by less than a tenth of a point.
    EXPECT_NEAR(4961 * pointsPerSheetPixel(), kA4LongPoints, 0.1);
}

}  // namespace
