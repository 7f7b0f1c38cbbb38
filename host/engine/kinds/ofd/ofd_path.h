#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QStringView>
#include <QTransform>
#include <optional>
#include <vector>

// The number notations of OFD content: lists of numbers, boxes, matrices, the "g n v"
// shorthand of glyph offsets and the abbreviated path data.
namespace fp::engine::ofd {

// Numbers separated by white space (or commas); whatever is not a number ends the list.
std::vector<double> numberList(QStringView text);

// "x y w h"; none unless four numbers with a non-negative size.
std::optional<QRectF> boxOf(QStringView text);

// "a b c d e f" as the QTransform (a b c d dx dy); identity unless six numbers.
QTransform matrixOf(QStringView text);

// The offsets of DeltaX / DeltaY: numbers, and "g n v" for n times v. Never more than
// `limit` offsets.
std::vector<double> glyphOffsets(QStringView text, std::size_t limit = 100'000);

// The path of AbbreviatedData: S/M move, L line, Q quadratic, B cubic, A elliptical arc
// (rx ry angle large-arc sweep x y), C/Z close. A command without enough numbers ends the path;
// unknown letters are skipped.
QPainterPath abbreviatedPath(QStringView data);

}  // namespace fp::engine::ofd
