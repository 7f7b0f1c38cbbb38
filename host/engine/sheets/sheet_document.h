#pragma once

#include <QByteArray>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "engine/document/invoice_document.h"
#include "engine/sheets/sheet_geometry.h"

// The sheet document: the queued invoice pages laid out one, two or four to an A4 page, as one
// PDF. A PDF invoice page goes in as a form XObject of the original page (after folding its
// printable annotations, seals among them, into the content), so it stays vector and its text
// stays text. A JPEG goes in as its own bytes, a PNG losslessly. A page qpdf cannot take but Qt
// PDF can draw goes in as a lossless raster of its page image; only that page, the others of
// the document stay vector.
namespace fp::engine {

// One invoice page to place. `bytes` null means the file can no longer be had: its slot stays
// blank and the page is named among the document's unplaced pages.
struct SheetSource {
    std::shared_ptr<const QByteArray> bytes;
    DocumentKind kind = DocumentKind::Pdf;
    int pageIndex = 0;  // 0-based
};

struct SheetRequest {
    SheetLayout layout = SheetLayout::Dual;
    bool showDivider = false;
    std::vector<SheetSource> pages;  // in queue order
};

// How a slot was filled.
enum class SheetFill { Blank, FormXObject, Jpeg, LosslessImage, Raster };

// A placed page in PDF points on its sheet page (origin bottom-left, as PDF has it).
struct PlacedSheetPage {
    SheetFill fill = SheetFill::Blank;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool turned = false;
};

struct SheetDocument {
    QByteArray pdf;
    // Per sheet, in order.
    std::vector<bool> landscape;
    std::vector<std::vector<PlacedSheetPage>> placed;
    // The pages that could not be placed (their slots left blank), by position in the
    // request, with the reason.
    struct Unplaced {
        std::size_t position = 0;
        std::string reason;
    };
    std::vector<Unplaced> unplaced;
    // What the user need not act on but a developer may want: qpdf's warnings about the
    // sources, pages put in as pictures because qpdf could not copy them.
    std::vector<std::string> notes;
};

// Builds the document; an empty request gives a document with no sheets and an empty `pdf`.
// Fails only when the document itself cannot be written.
Result<SheetDocument> buildSheetDocument(const SheetRequest& request);

}  // namespace fp::engine
