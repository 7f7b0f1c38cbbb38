#pragma once

#include <QByteArray>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "engine/document/invoice_document.h"
#include "engine/sheets/sheet_geometry.h"
#include "engine/sheets/sheet_kinds.h"
#include "engine/sheets/summary_sheet.h"

// The sheet document: the queued invoice pages laid out on sheets, as one PDF. A PDF invoice
// page goes in as a form XObject of the original page (after folding its printable
// annotations, seals among them, into the content), so it stays vector and its text stays
// text. A JPEG goes in as its own bytes, a PNG losslessly. A page qpdf cannot take but Qt PDF
// can draw goes in as a lossless raster of its page image; only that page, the others of the
// document stay vector. Summary sheets, lines between cells and numbers are vector too.
namespace fp::engine {

// One invoice page to place. `bytes` null means the file can no longer be had: its slot stays
// blank and the page is named among the document's unplaced pages.
struct SheetSource {
    std::shared_ptr<const QByteArray> bytes;
    DocumentKind kind = DocumentKind::Pdf;
    int pageIndex = 0;  // 0-based
};

// One invoice: its pages and what sorting it by kind and the summary sheet need of it.
struct SheetEntry {
    std::vector<SheetSource> pages;
    // The type its code states; empty when no code was read (the kind then goes by size).
    std::string invoiceType;
    // Its row on the summary sheet (the label is set by the build, from its number).
    SummaryRow summary;
};

struct SheetRequest {
    SheetLayout layout = presetLayout(SheetPreset::Dual);
    // The invoices in queue order. `pages` is the short form: each page an invoice of its own.
    std::vector<SheetEntry> entries;
    std::vector<SheetSource> pages;
    // Each kind laid out with its own layout (missing ones: defaultKindLayout), each kind
    // starting a new sheet, kinds in the order of their first invoice.
    bool byKind = false;
    std::map<SheetKind, SheetLayout> kindLayouts;
    // Summary sheets first, on the layout's paper.
    std::optional<SummaryHeader> summary;
};

// The layouts "按票种排版" starts with: invoices two to a sheet, tickets four at their own
// size, A4 pages one to a sheet.
SheetLayout defaultKindLayout(SheetKind kind);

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
    // The page's place in the request (its entries' pages counted in request order) and its
    // number on the sheets ("3", "3-1").
    std::size_t position = 0;
    std::string label;
};

struct SheetDocument {
    QByteArray pdf;
    // Per sheet, in order; summary sheets first, with nothing placed.
    std::vector<bool> landscape;
    std::vector<std::vector<PlacedSheetPage>> placed;
    std::size_t summarySheets = 0;
    // The layout of each sheet (a summary sheet's is its paper, one cell).
    std::vector<SheetLayout> layouts;
    // The entries in print order, by their index in the request.
    std::vector<std::size_t> order;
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
// Fails only when the document itself cannot be written. It is planSheets(), buildSheet() of
// every sheet (on every usable core) and joinSheets(): the same bytes as a document joined from
// the same sheets built at other times, so a preview that keeps its sheets need build only the
// ones a change makes new.
Result<SheetDocument> buildSheetDocument(const SheetRequest& request);

// One sheet as planned: its layout and what goes in each cell, or the page of the drawn summary
// form it shows. Everything its bytes depend on is here, so two equal plans give equal sheets.
struct SheetPlan {
    SheetLayout layout;
    struct Slot {
        SheetSource source;
        std::size_t position = 0;  // as PlacedSheetPage::position
        std::string label;
    };
    std::vector<Slot> pages;
    // A summary sheet: the drawn form and its page; null for a sheet of invoices.
    std::shared_ptr<const QByteArray> summaryPdf;
    int summaryPage = 0;
};

// The request's sheets in order, summary sheets first, and what the document tells of them
// beside the sheets themselves.
struct DocumentPlan {
    std::vector<SheetPlan> sheets;
    std::size_t summarySheets = 0;
    std::vector<std::size_t> order;  // as SheetDocument::order
    std::vector<std::string> notes;  // a summary form that could not be drawn
};

// The sheets the request gives, in order: the kinds told, the numbers given, the summary form
// drawn. Reads only the first page of invoices whose kind no code tells, and only by "按票种排版".
DocumentPlan planSheets(const SheetRequest& request);

// One planned sheet as a document of that one sheet; its `unplaced` and `placed` positions are
// the plan's. A source qpdf cannot write goes in as its page image, as in a whole document.
// Safe to call on several threads at once for different sheets.
Result<SheetDocument> buildSheet(const SheetPlan& sheet);

// buildSheet() of each, on every usable core, in order of the vector, below the readers'
// priority; the first `waitedFor` on the calling thread at its own (what is on screen).
std::vector<Result<SheetDocument>> buildSheets(const std::vector<const SheetPlan*>& sheets,
                                               std::size_t waitedFor = 0);

// The pages of one-sheet documents as one document, in order: the same bytes for the same
// sheets.
Result<QByteArray> joinSheets(const std::vector<std::shared_ptr<const QByteArray>>& sheets);
// The same, each sheet's bytes asked for in turn and let go once its pages are in.
Result<QByteArray> joinSheets(std::size_t count,
                              const std::function<Result<QByteArray>(std::size_t)>& sheetAt);

}  // namespace fp::engine
