#pragma once

#include <QByteArray>
#include <atomic>

#include "engine/document/invoice_parties.h"
#include "engine/stated/pdf_glyphs.h"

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
// Gives up (empty parties) on a page of more glyphs than any invoice has, and as soon as
// `cancelled` is set: it is looked at for every line of text taken and every label tried.
InvoiceParties readPdfParties(const QByteArray& pdf, const std::atomic<bool>* cancelled = nullptr);
// The same from glyphs read once.
InvoiceParties readPdfParties(const Glyphs& glyphs, const std::atomic<bool>* cancelled = nullptr);

}  // namespace fp::engine
