#include "engine/sheets/sheet_marks.h"

#include <QPointF>
#include <cmath>

#include "engine/sheets/pdf_content.h"

namespace fp::engine {

namespace {

constexpr double kPointsPerMillimetre = 72 / 25.4;
constexpr double kNumberPoints = 6;
// Helvetica's cap height, in em.
constexpr double kCapHeight = 0.718;

std::string point(const QPointF& p) {
    return pdfNumber(p.x()) + " " + pdfNumber(p.y());
}

// A circle of radius `r` around (x, y), as four Bézier arcs.
std::string circle(double x, double y, double r) {
    const double k = 0.5523 * r;
    const auto at = [](double px, double py) { return pdfNumber(px) + " " + pdfNumber(py); };
    return at(x + r, y) + " m " + at(x + r, y + k) + " " + at(x + k, y + r) + " " + at(x, y + r) +
           " c " + at(x - k, y + r) + " " + at(x - r, y + k) + " " + at(x - r, y) + " c " +
           at(x - r, y - k) + " " + at(x - k, y - r) + " " + at(x, y - r) + " c " +
           at(x + k, y - r) + " " + at(x + r, y - k) + " " + at(x + r, y) + " c h ";
}

// Scissors 3.4 mm long in millimetres, handles at the origin, blades pointing along +x.
std::string scissors() {
    return circle(0.6, 0.55, 0.5) + circle(0.6, -0.55, 0.5) + "1.05 0.35 m 3.4 -0.3 l " +
           "1.05 -0.35 m 3.4 0.3 l S\n";
}

// The length of a cut line the scissors take at its start, in millimetres.
constexpr double kScissorsMm = 4;

std::string cutLines(const SheetFrame& frame, const QTransform& toPoints) {
    std::string content = "q 0.55 g 0.55 G 0.5 w 0 J [3 2] 0 d\n";
    for (const SheetLine& line : frame.lines) {
        const QPointF from = toPoints.map(QPointF(line.x1, line.y1));
        const QPointF to = toPoints.map(QPointF(line.x2, line.y2));
        const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
        const QPointF start = from + along * (kScissorsMm * kPointsPerMillimetre);
        content += point(start) + " m " + point(to) + " l S\n";
    }
    // The scissors, solid and thinner, each turned along its line.
    content += "[] 0 d 0.3 w\n";
    for (const SheetLine& line : frame.lines) {
        const QPointF from = toPoints.map(QPointF(line.x1, line.y1));
        const QPointF to = toPoints.map(QPointF(line.x2, line.y2));
        const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
        const double s = kPointsPerMillimetre;
        const QTransform place(along.x() * s, along.y() * s, -along.y() * s, along.x() * s,
                               from.x() + along.x() * 0.3 * s, from.y() + along.y() * 0.3 * s);
        // The scissors' own line width is in millimetres once placed.
        content +=
            "q " + pdfMatrix(place) + " cm " + pdfNumber(0.3 / s) + " w " + scissors() + "Q\n";
    }
    return content + "Q\n";
}

std::string dividers(const SheetFrame& frame, const QTransform& toPoints) {
    std::string content = "q 0.815686 0.835294 0.866667 RG " +
                          pdfNumber(frame.lineWidth * pointsPerSheetPixel()) + " w 0 J [] 0 d";
    for (const SheetLine& line : frame.lines) {
        content += " " + point(toPoints.map(QPointF(line.x1, line.y1))) + " m " +
                   point(toPoints.map(QPointF(line.x2, line.y2))) + " l";
    }
    return content + " S Q\n";
}

// A PDF literal string of digits and hyphens; anything else is left out.
std::string literal(const std::string& label) {
    std::string text = "(";
    for (char c : label) {
        if ((c >= '0' && c <= '9') || c == '-') text += c;
    }
    return text + ")";
}

}  // namespace

std::string lineContent(const SheetFrame& frame, const QTransform& toPoints) {
    if (frame.lines.empty()) return std::string();
    if (frame.line == CellLine::CutLine) return cutLines(frame, toPoints);
    if (frame.line == CellLine::Divider) return dividers(frame, toPoints);
    return std::string();
}

std::string numberContent(const std::string& label, const SheetRect& cell, const SheetFrame& frame,
                          const QTransform& toPoints) {
    if (label.empty()) return std::string();
    const double perPixel = pointsPerSheetPixel();
    const double capHeight = kNumberPoints * kCapHeight;
    const double lift = 0.25 * kPointsPerMillimetre;
    // Room above the cell: the margin on the first row, half the gap (where a cut line runs)
    // below the others.
    const bool firstRow = cell.y <= frame.margin + 0.5;
    const double room = (firstRow ? frame.margin : frame.gap / 2) * perPixel;
    const QPointF corner = toPoints.map(QPointF(cell.x, cell.y));
    double x = corner.x();
    double y = corner.y() + lift;
    if (room < capHeight + lift + 0.15 * kPointsPerMillimetre) {
        // No room outside: inside the corner.
        x += 1 * kPointsPerMillimetre;
        y = corner.y() - 1 * kPointsPerMillimetre - capHeight;
    }
    return "q 0.35 g BT " + std::string(kNumberFontName) + " " + pdfNumber(kNumberPoints) + " Tf " +
           pdfNumber(x) + " " + pdfNumber(y) + " Td " + literal(label) + " Tj ET Q\n";
}

}  // namespace fp::engine
