#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <vector>

#include "engine/document/invoice_parties.h"

namespace fp::engine {

// Reads the parties from the first page's text layer of a PDF invoice; empty parties when the
// layout does not give them without doubt. Never throws. Thread-safe (called from several
// worker threads at once).
//
// The page must show exactly two 名称 labels: side by side (数电: the left one the buyer's) or
// one above the other and aligned (classic VAT: the upper one the buyer's). Each block's
// 纳税人识别号 label is the nearest one below its 名称, starting where it starts. A value runs
// along its label's row and ends at a gap wider than twice the label's own spacing (or the
// right-hand block); a tax id that is not [0-9A-Z]{15,20} is left empty.
InvoiceParties readPdfParties(const QByteArray& pdf);

// One glyph of a page's text layer: its text (one character, or a word whose characters the
// reader gives no boxes of their own) and its box in points from the page's top-left corner as
// shown.
struct PdfGlyph {
    QString text;
    QRectF box;
};

// The rules above over the glyphs of a page, whichever reader gave them.
InvoiceParties partiesOfGlyphs(const std::vector<PdfGlyph>& glyphs);

}  // namespace fp::engine
