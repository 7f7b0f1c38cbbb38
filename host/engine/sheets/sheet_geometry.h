#pragma once

#include <string>
#include <vector>

// Where invoice pages go on an A4 sheet, as plain numbers. Sheet pixels are A4 at 300 dpi
// scaled so the short edge is 3508: a portrait sheet is 3508 × 4961, a landscape one 4961 × 3508.
namespace fp::engine {

enum class SheetLayout { Single, Dual, Quad };

// "single" and "quad" by name; anything else is the two-per-sheet layout.
SheetLayout sheetLayoutNamed(const std::string& name);

struct SheetRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct SheetLine {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
};

// One layout's sheet: its size in sheet pixels (y grows downwards), its slots in filling order,
// and the divider lines drawn over the pages when dividers are shown.
struct SheetFrame {
    SheetLayout layout = SheetLayout::Dual;
    bool landscape = false;
    int width = 0;
    int height = 0;
    std::vector<SheetRect> cells;  // not "slots": Qt defines that word away
    std::vector<SheetLine> dividers;
    double dividerWidth = 0;
    // Four per sheet: a portrait page is turned a quarter turn clockwise to fit its cell.
    bool turnPortrait = false;
    // One per sheet: the page hangs from the top edge instead of being centred up and down.
    bool topAligned = false;
};

SheetFrame sheetFrame(SheetLayout layout);

// Where a page of `pageWidth` × `pageHeight` (any unit, upright as shown) lands in `slot`:
// `box` is the area it covers on the sheet, as large as fits with its proportions kept and
// centred (hung from the top when the frame says so). A turned page's top edge faces the
// sheet's right; its box has the page's proportions exchanged.
struct SheetPlacement {
    SheetRect box;
    bool turned = false;
};

SheetPlacement placeOnSheet(double pageWidth, double pageHeight, const SheetRect& slot,
                            const SheetFrame& frame);

// A4 in PDF points and the factor from sheet pixels to points (the same on both edges).
inline constexpr double kA4ShortPoints = 595.27559;  // 210 mm
inline constexpr double kA4LongPoints = 841.88976;   // 297 mm
double pointsPerSheetPixel();

}  // namespace fp::engine
