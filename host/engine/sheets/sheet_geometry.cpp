#include "engine/sheets/sheet_geometry.h"

#include <algorithm>
#include <cmath>

namespace fp::engine {

namespace {

// Sheet pixels: design units of A4 at 300 dpi (2480 × 3508) scaled so the short edge is 3508.
constexpr int kShortEdge = 3508;
constexpr int kLongEdge = 4961;
constexpr double kDesignScale = 3508.0 / 2480.0;

// A design value in sheet pixels, halves rounded upwards as the page's canvas code did.
double sheetPixels(double designValue) {
    return std::floor(designValue * kDesignScale + 0.5);
}

double dividerWidth() {
    return std::max(4.0, sheetPixels(4));
}

SheetFrame singleFrame() {
    SheetFrame frame;
    frame.layout = SheetLayout::Single;
    frame.width = kShortEdge;
    frame.height = kLongEdge;
    frame.cells = {{0, 0, kShortEdge, kLongEdge}};
    frame.dividerWidth = dividerWidth();
    frame.topAligned = true;
    return frame;
}

// Two pages one above the other on a portrait sheet.
SheetFrame dualFrame() {
    SheetFrame frame;
    frame.layout = SheetLayout::Dual;
    frame.width = kShortEdge;
    frame.height = kLongEdge;
    const auto slot = [](double x, double y) {
        return SheetRect{sheetPixels(x), sheetPixels(y), sheetPixels(2384), sheetPixels(1640)};
    };
    frame.cells = {slot(48, 48), slot(48, 1820)};
    frame.dividers = {{sheetPixels(48), sheetPixels(1754), sheetPixels(2432), sheetPixels(1754)}};
    frame.dividerWidth = dividerWidth();
    return frame;
}

// Four pages in a two-by-two grid on a landscape sheet, with equal margins and gaps.
SheetFrame quadFrame() {
    SheetFrame frame;
    frame.layout = SheetLayout::Quad;
    frame.landscape = true;
    frame.width = kLongEdge;
    frame.height = kShortEdge;
    const double margin = sheetPixels(48);
    const double gap = sheetPixels(48);
    const double cellWidth = std::floor((frame.width - 2 * margin - gap) / 2 + 0.5);
    const double cellHeight = std::floor((frame.height - 2 * margin - gap) / 2 + 0.5);
    const auto cell = [&](int column, int row) {
        return SheetRect{margin + column * (cellWidth + gap), margin + row * (cellHeight + gap),
                         cellWidth, cellHeight};
    };
    frame.cells = {cell(0, 0), cell(1, 0), cell(0, 1), cell(1, 1)};
    const double middleX = std::floor(frame.width / 2.0 + 0.5);
    const double middleY = std::floor(frame.height / 2.0 + 0.5);
    frame.dividers = {{middleX, margin, middleX, frame.height - margin},
                      {margin, middleY, frame.width - margin, middleY}};
    frame.dividerWidth = dividerWidth();
    frame.turnPortrait = true;
    return frame;
}

}  // namespace

SheetLayout sheetLayoutNamed(const std::string& name) {
    if (name == "single") return SheetLayout::Single;
    if (name == "quad") return SheetLayout::Quad;
    return SheetLayout::Dual;
}

SheetFrame sheetFrame(SheetLayout layout) {
    switch (layout) {
        case SheetLayout::Single:
            return singleFrame();
        case SheetLayout::Quad:
            return quadFrame();
        case SheetLayout::Dual:
            break;
    }
    return dualFrame();
}

SheetPlacement placeOnSheet(double pageWidth, double pageHeight, const SheetRect& slot,
                            const SheetFrame& frame) {
    SheetPlacement placement;
    // A page without a usable size has no proportions to keep: it gets the whole slot.
    if (!(pageWidth > 0 && pageHeight > 0 && std::isfinite(pageWidth) &&
          std::isfinite(pageHeight))) {
        placement.box = slot;
        return placement;
    }
    // Square pages are not turned.
    placement.turned = frame.turnPortrait && pageWidth < pageHeight;
    const double boxWidth = placement.turned ? pageHeight : pageWidth;
    const double boxHeight = placement.turned ? pageWidth : pageHeight;
    const double scale = std::min(slot.width / boxWidth, slot.height / boxHeight);
    placement.box.width = boxWidth * scale;
    placement.box.height = boxHeight * scale;
    placement.box.x = slot.x + (slot.width - placement.box.width) / 2;
    placement.box.y = frame.topAligned ? slot.y : slot.y + (slot.height - placement.box.height) / 2;
    return placement;
}

double pointsPerSheetPixel() {
    return kA4ShortPoints / kShortEdge;
}

}  // namespace fp::engine
