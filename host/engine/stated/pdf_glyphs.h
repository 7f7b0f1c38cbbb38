#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <atomic>
#include <vector>

namespace fp::engine {

// One glyph of the page's text layer, its box in points from the page's top-left corner as
// shown. A word whose characters poppler gives no boxes of their own stays one piece.
struct Glyph {
    QString text;
    QRectF box;
};

using Glyphs = std::vector<Glyph>;

// Thrown by the readers of a page's text once `cancelled` is set.
struct ReadingCancelled {};
void stopIfCancelled(const std::atomic<bool>* cancelled);

// The first page's glyphs (poppler; turned text left out); nothing when the PDF cannot be
// opened or is locked, or holds more glyphs than any invoice has. Looks at `cancelled` for
// every line of text taken. Thread-safe.
Glyphs firstPageGlyphs(const QByteArray& pdf, const std::atomic<bool>* cancelled = nullptr);

bool onOneRow(const QRectF& a, const QRectF& b);

// The glyph beside `from` on its row, to its right (`step` 1) or left (-1): the nearest one
// whose centre lies on that side.
const Glyph* besideOnRow(const Glyphs& glyphs, const Glyph& from, int step);
const Glyph* nextOnRow(const Glyphs& glyphs, const Glyph& from);

}  // namespace fp::engine
