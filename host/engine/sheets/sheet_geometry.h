#pragma once

#include <optional>
#include <string>
#include <vector>

// Where invoice pages go on a sheet, as plain numbers: one pure function of a layout value.
// Sheet pixels are the same on every paper: 3508 to the 210 mm short edge of A4 (A4 at 300 dpi
// scaled so its short edge is 3508), so a portrait A4 sheet is 3508 × 4961.
namespace fp::engine {

enum class Paper { A4, A5, B5, A3, Letter, Legal };
// Fill: as large as the cell allows. ActualSize: the page's own size, shrunk only when it does
// not fit (pictures, which have no size of their own, fill).
enum class PageFit { Fill, ActualSize };
// What is drawn between cells: nothing, the thin solid divider, or a dashed cut line with a
// scissors mark that runs across the whole sheet through the middle of the gap.
enum class CellLine { None, Divider, CutLine };

// One layout: the paper, the grid, the spacing and how pages sit in their cells.
struct SheetLayout {
    Paper paper = Paper::A4;
    bool landscape = false;
    int rows = 2;     // 1 to 6
    int columns = 1;  // 1 to 6
    double marginMm = 4.06;
    double gapMm = 11.13;
    // A page turns a quarter when that gives it the larger scale in its cell.
    bool turn = false;
    PageFit fit = PageFit::Fill;
    CellLine line = CellLine::Divider;
    // A small "n" (or "n-1", "n-2" on a file of several pages) in the margin beside each page.
    bool numbering = false;

    bool operator==(const SheetLayout& other) const;
};

// The program's named layouts. The first three are the original ones, to the pixel.
enum class SheetPreset { Single, Dual, Quad, Six, Eight, A5Single };
SheetLayout presetLayout(SheetPreset preset);
// "single", "dual", "quad", "six", "eight", "a5-single"; nothing for any other name.
std::optional<SheetPreset> presetNamed(const std::string& name);
// By the older name rule: "single" and "quad", anything else is the two-per-sheet layout.
SheetLayout sheetLayoutNamed(const std::string& name);

// Paper names as stored: "A4", "A5", "B5", "A3", "Letter", "Legal".
const char* paperName(Paper paper);
std::optional<Paper> paperNamed(const std::string& name);

// The layout with every field in its bounds: grid 1 to 6, margin and gap 0 to 50 mm, and
// spacing that leaves every cell at least 10 mm by 10 mm (margin first, then gap, shrunk).
SheetLayout boundedLayout(SheetLayout layout);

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

// One layout's sheet: its size in sheet pixels (y grows downwards), its cells in filling order
// (row by row), and the lines drawn between them: dividers end at the margins, cut lines run
// from edge to edge and start at the left or top edge, where the scissors go.
struct SheetFrame {
    bool landscape = false;
    int width = 0;
    int height = 0;
    // The paper in PDF points, as the sheet's page is written.
    double widthPoints = 0;
    double heightPoints = 0;
    double margin = 0;
    double gap = 0;
    std::vector<SheetRect> cells;  // not "slots": Qt defines that word away
    CellLine line = CellLine::None;
    std::vector<SheetLine> lines;
    double lineWidth = 0;
    bool turn = false;
    PageFit fit = PageFit::Fill;
    // One cell: the page hangs from the top edge instead of being centred up and down.
    bool topAligned = false;
};

SheetFrame sheetFrame(const SheetLayout& layout);

// Where a page of `pageWidth` × `pageHeight` lands in `cell`: `box` is the area it covers on
// the sheet, with its proportions kept, centred (hung from the top when the frame says so). A
// turned page's top edge faces the sheet's right; its box has the page's proportions
// exchanged. `pointsPerUnit` is the page unit's size in PDF points, 0 when the page has no
// physical size (a picture): at actual size such a page fills.
struct SheetPlacement {
    SheetRect box;
    bool turned = false;
};

SheetPlacement placeOnSheet(double pageWidth, double pageHeight, const SheetRect& cell,
                            const SheetFrame& frame, double pointsPerUnit = 0);

// A4 in PDF points and the factor from sheet pixels to points (the same on both edges).
inline constexpr double kA4ShortPoints = 595.27559;  // 210 mm
inline constexpr double kA4LongPoints = 841.88976;   // 297 mm
double pointsPerSheetPixel();
// Sheet pixels of a length in millimetres, halves rounded upwards.
double sheetPixelsOfMillimetres(double millimetres);

}  // namespace fp::engine
