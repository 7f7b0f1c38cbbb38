#include "engine/sheets/sheet_geometry.h"

#include <algorithm>
#include <cmath>

namespace fp::engine {

namespace {

// Sheet pixels per millimetre: 3508 to the short edge of A4.
constexpr double kPixelsPerMillimetre = 3508.0 / 210.0;
constexpr int kMaxGrid = 6;
constexpr double kMaxSpacingMm = 50;
constexpr double kMinCellMm = 10;
// The original layouts' line: max(4, round(4 × 3508 / 2480)) pixels.
constexpr double kLineWidth = 6;

// Halves upwards, as the page's canvas code rounded.
double roundHalfUp(double value) {
    return std::floor(value + 0.5);
}

struct PaperSize {
    Paper paper;
    const char* name;
    double width;  // millimetres, portrait
    double height;
};

constexpr PaperSize kPapers[] = {
    {Paper::A4, "A4", 210, 297},
    {Paper::A5, "A5", 148, 210},
    {Paper::B5, "B5", 182, 257},
    {Paper::A3, "A3", 297, 420},
    {Paper::Letter, "Letter", 215.9, 279.4},
    {Paper::Legal, "Legal", 215.9, 355.6},
};

const PaperSize& paperSize(Paper paper) {
    for (const PaperSize& size : kPapers) {
        if (size.paper == paper) return size;
    }
    return kPapers[0];
}

// The millimetres a spacing may take along an edge of `edgeMm` with `count` cells, so every
// cell keeps its minimum.
double spareMillimetres(double edgeMm, int count) {
    return std::max(0.0, edgeMm - count * kMinCellMm);
}

// Positions of `count` cells of one edge: each cell's size rounded once, placed from the
// margin with the gap between them.
std::vector<double> cellStarts(double margin, double cell, double gap, int count) {
    std::vector<double> starts;
    for (int i = 0; i < count; ++i) starts.push_back(margin + i * (cell + gap));
    return starts;
}

}  // namespace

bool SheetLayout::operator==(const SheetLayout& other) const {
    return paper == other.paper && landscape == other.landscape && rows == other.rows &&
           columns == other.columns && marginMm == other.marginMm && gapMm == other.gapMm &&
           turn == other.turn && fit == other.fit && line == other.line &&
           numbering == other.numbering;
}

SheetLayout presetLayout(SheetPreset preset) {
    SheetLayout layout;  // two per portrait A4 sheet, one above the other
    switch (preset) {
        case SheetPreset::Dual:
            break;
        case SheetPreset::Single:
            layout.rows = 1;
            layout.marginMm = 0;
            layout.gapMm = 0;
            layout.line = CellLine::None;
            break;
        case SheetPreset::Quad:
            layout.landscape = true;
            layout.rows = 2;
            layout.columns = 2;
            layout.gapMm = 4.06;
            layout.turn = true;
            break;
        case SheetPreset::Six:
            layout.rows = 3;
            layout.columns = 2;
            layout.gapMm = 4.06;
            layout.turn = true;
            break;
        case SheetPreset::Eight:
            layout.rows = 4;
            layout.columns = 2;
            layout.gapMm = 4.06;
            layout.turn = true;
            break;
        case SheetPreset::A5Single:
            // A fully digital invoice (about 210 × 140 mm) at its own size on A5.
            layout.paper = Paper::A5;
            layout.landscape = true;
            layout.rows = 1;
            layout.marginMm = 0;
            layout.gapMm = 0;
            layout.turn = true;
            layout.fit = PageFit::ActualSize;
            layout.line = CellLine::None;
            break;
    }
    return layout;
}

std::optional<SheetPreset> presetNamed(const std::string& name) {
    static const std::pair<const char*, SheetPreset> kNames[] = {
        {"single", SheetPreset::Single}, {"dual", SheetPreset::Dual},
        {"quad", SheetPreset::Quad},     {"six", SheetPreset::Six},
        {"eight", SheetPreset::Eight},   {"a5-single", SheetPreset::A5Single},
    };
    for (const auto& [known, preset] : kNames) {
        if (name == known) return preset;
    }
    return std::nullopt;
}

SheetLayout sheetLayoutNamed(const std::string& name) {
    if (name == "single") return presetLayout(SheetPreset::Single);
    if (name == "quad") return presetLayout(SheetPreset::Quad);
    return presetLayout(SheetPreset::Dual);
}

const char* paperName(Paper paper) {
    return paperSize(paper).name;
}

std::optional<Paper> paperNamed(const std::string& name) {
    for (const PaperSize& size : kPapers) {
        if (name == size.name) return size.paper;
    }
    return std::nullopt;
}

SheetLayout boundedLayout(SheetLayout layout) {
    layout.paper = paperSize(layout.paper).paper;
    layout.rows = std::clamp(layout.rows, 1, kMaxGrid);
    layout.columns = std::clamp(layout.columns, 1, kMaxGrid);
    const auto spacing = [](double mm) {
        return std::isfinite(mm) ? std::clamp(mm, 0.0, kMaxSpacingMm) : 0.0;
    };
    layout.marginMm = spacing(layout.marginMm);
    layout.gapMm = spacing(layout.gapMm);
    const PaperSize& paper = paperSize(layout.paper);
    const double width = layout.landscape ? paper.height : paper.width;
    const double height = layout.landscape ? paper.width : paper.height;
    // Along each edge: two margins and the gaps between the cells must leave every cell room.
    for (const auto& [edge, count] : {std::pair{width, layout.columns}, {height, layout.rows}}) {
        const double spare = spareMillimetres(edge, count);
        layout.marginMm = std::min(layout.marginMm, spare / 2);
        if (count > 1) {
            layout.gapMm = std::min(layout.gapMm, (spare - 2 * layout.marginMm) / (count - 1));
        }
    }
    return layout;
}

SheetFrame sheetFrame(const SheetLayout& asked) {
    const SheetLayout layout = boundedLayout(asked);
    const PaperSize& paper = paperSize(layout.paper);
    SheetFrame frame;
    frame.landscape = layout.landscape;
    const double shortEdge = roundHalfUp(paper.width * kPixelsPerMillimetre);
    const double longEdge = roundHalfUp(paper.height * kPixelsPerMillimetre);
    frame.width = static_cast<int>(layout.landscape ? longEdge : shortEdge);
    frame.height = static_cast<int>(layout.landscape ? shortEdge : longEdge);
    const double pointsPerMm = 72 / 25.4;
    frame.widthPoints = (layout.landscape ? paper.height : paper.width) * pointsPerMm;
    frame.heightPoints = (layout.landscape ? paper.width : paper.height) * pointsPerMm;
    frame.margin = sheetPixelsOfMillimetres(layout.marginMm);
    frame.gap = sheetPixelsOfMillimetres(layout.gapMm);
    const double m = frame.margin;
    const double g = frame.gap;
    const int columns = layout.columns;
    const int rows = layout.rows;
    const double cellWidth = roundHalfUp((frame.width - 2 * m - (columns - 1) * g) / columns);
    const double cellHeight = roundHalfUp((frame.height - 2 * m - (rows - 1) * g) / rows);
    const std::vector<double> xs = cellStarts(m, cellWidth, g, columns);
    const std::vector<double> ys = cellStarts(m, cellHeight, g, rows);
    for (double y : ys) {
        for (double x : xs) frame.cells.push_back({x, y, cellWidth, cellHeight});
    }
    frame.line = layout.line;
    frame.lineWidth = kLineWidth;
    if (layout.line != CellLine::None) {
        // Through the middle of each gap; a divider between the margins, a cut line across.
        const bool across = layout.line == CellLine::CutLine;
        const double left = across ? 0 : m;
        const double top = across ? 0 : m;
        const double right = across ? frame.width : frame.width - m;
        const double bottom = across ? frame.height : frame.height - m;
        for (int i = 1; i < columns; ++i) {
            const double x = xs[static_cast<size_t>(i)] - g / 2;
            frame.lines.push_back({x, top, x, bottom});
        }
        for (int i = 1; i < rows; ++i) {
            const double y = ys[static_cast<size_t>(i)] - g / 2;
            frame.lines.push_back({left, y, right, y});
        }
    }
    frame.turn = layout.turn;
    frame.fit = layout.fit;
    frame.topAligned = rows == 1 && columns == 1;
    return frame;
}

SheetPlacement placeOnSheet(double pageWidth, double pageHeight, const SheetRect& cell,
                            const SheetFrame& frame, double pointsPerUnit) {
    SheetPlacement placement;
    // A page without a usable size has no proportions to keep: it gets the whole cell.
    if (!(pageWidth > 0 && pageHeight > 0 && std::isfinite(pageWidth) &&
          std::isfinite(pageHeight))) {
        placement.box = cell;
        return placement;
    }
    // Pixels per page unit at the page's own size; none for a page without one.
    const double actual = frame.fit == PageFit::ActualSize && pointsPerUnit > 0
                              ? pointsPerUnit / pointsPerSheetPixel()
                              : 0;
    const auto scaleOf = [&](double width, double height) {
        const double fill = std::min(cell.width / width, cell.height / height);
        return actual > 0 ? std::min(fill, actual) : fill;
    };
    const double upright = scaleOf(pageWidth, pageHeight);
    // Turned only for a strictly larger scale: a square page, or one at its own size either
    // way, stays upright.
    placement.turned = frame.turn && scaleOf(pageHeight, pageWidth) > upright * (1 + 1e-9);
    const double boxWidth = placement.turned ? pageHeight : pageWidth;
    const double boxHeight = placement.turned ? pageWidth : pageHeight;
    const double scale = placement.turned ? scaleOf(boxWidth, boxHeight) : upright;
    placement.box.width = boxWidth * scale;
    placement.box.height = boxHeight * scale;
    placement.box.x = cell.x + (cell.width - placement.box.width) / 2;
    placement.box.y = frame.topAligned ? cell.y : cell.y + (cell.height - placement.box.height) / 2;
    return placement;
}

double pointsPerSheetPixel() {
    return kA4ShortPoints / 3508.0;
}

double sheetPixelsOfMillimetres(double millimetres) {
    return roundHalfUp(millimetres * kPixelsPerMillimetre);
}

}  // namespace fp::engine
