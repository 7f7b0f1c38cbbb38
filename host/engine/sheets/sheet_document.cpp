#include "engine/sheets/sheet_document.h"

#include <QTransform>
#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <utility>

#include "engine/common/engine_error.h"
#include "engine/common/on_cores.h"
#include "engine/kinds/pdf/qpdf_bytes.h"
#include "engine/sheets/page_drawables.h"
#include "engine/sheets/pdf_content.h"
#include "engine/sheets/sheet_marks.h"

namespace fp::engine {

SheetLayout defaultKindLayout(SheetKind kind) {
    switch (kind) {
        case SheetKind::Ticket: {
            SheetLayout layout = presetLayout(SheetPreset::Quad);
            layout.fit = PageFit::ActualSize;
            return layout;
        }
        case SheetKind::FullPage:
            return presetLayout(SheetPreset::Single);
        case SheetKind::Invoice:
            break;
    }
    return presetLayout(SheetPreset::Dual);
}

namespace {

// What every sheet of one layout shares: its frame and the map from sheet pixels (y downwards)
// to points, the pixel frame hung from the top edge.
struct SheetPaper {
    explicit SheetPaper(const SheetLayout& layout)
        : layout(layout),
          frame(sheetFrame(layout)),
          toPoints(pointsPerSheetPixel(), 0, 0, -pointsPerSheetPixel(), 0, frame.heightPoints) {}

    SheetLayout layout;
    SheetFrame frame;
    QTransform toPoints;
};

// One sheet's page as it is written: its content and the XObjects the content names.
struct SheetCanvas {
    std::string content;
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    std::vector<PlacedSheetPage> placed;
    std::vector<SheetRect> cells;  // of the placed pages, for their numbers
};

// Every entry of the request; the short form's pages one entry each.
std::vector<SheetEntry> entriesOf(const SheetRequest& request) {
    if (!request.entries.empty()) return request.entries;
    std::vector<SheetEntry> entries;
    for (const SheetSource& page : request.pages) entries.push_back({{page}, {}, {}});
    return entries;
}

// The summary sheets' paper: the chosen paper, upright, the drawn form filling it.
SheetLayout summaryLayout(const SheetLayout& chosen) {
    SheetLayout layout = presetLayout(SheetPreset::Single);
    layout.paper = chosen.paper;
    return layout;
}

// Each sheet is a document of its own: what it holds and how it is written depend on its plan
// alone, never on the sheets beside it.
class SheetBuilder {
  public:
    explicit SheetBuilder(std::set<PageKey> rasterPages = {}, bool allRaster = false)
        : drawables_(out_, std::move(rasterPages), allRaster) {
        out_.emptyPDF();
    }

    SheetDocument build(const SheetPlan& sheet);

  private:
    PlacedSheetPage placePage(const SheetSource& source, size_t position, const SheetRect& cell,
                              const SheetPaper& paper, SheetCanvas& canvas,
                              SheetDocument& document);
    void finishSheet(const SheetPaper& paper, SheetCanvas& canvas, SheetDocument& document);
    QByteArray write(qsizetype expectedSize);

    QPDF out_;
    PageDrawables drawables_;
};

SheetDocument SheetBuilder::build(const SheetPlan& sheet) {
    SheetDocument document;
    const SheetPaper paper(sheet.layout);
    SheetCanvas canvas;
    // The sheet is about as large as its sources: room for that up front spares the doubling
    // of a growing buffer.
    std::set<const QByteArray*> sources;
    qsizetype expectedSize = 16 * 1024;
    const auto count = [&](const std::shared_ptr<const QByteArray>& bytes) {
        if (bytes && sources.insert(bytes.get()).second) expectedSize += bytes->size();
    };
    if (sheet.summaryPdf) {
        count(sheet.summaryPdf);
        placePage({sheet.summaryPdf, DocumentKind::Pdf, sheet.summaryPage}, 0,
                  paper.frame.cells.front(), paper, canvas, document);
        finishSheet(paper, canvas, document);
        document.placed.back().clear();
        document.unplaced.clear();
        document.summarySheets = 1;
    } else {
        for (const SheetPlan::Slot& slot : sheet.pages) {
            count(slot.source.bytes);
            const SheetRect& cell = paper.frame.cells.at(canvas.placed.size());
            PlacedSheetPage placed =
                placePage(slot.source, slot.position, cell, paper, canvas, document);
            placed.label = slot.label;
            canvas.placed.push_back(std::move(placed));
            canvas.cells.push_back(cell);
        }
        finishSheet(paper, canvas, document);
    }
    document.pdf = write(expectedSize);
    for (std::string& warning : drawables_.warnings()) document.notes.push_back(std::move(warning));
    return document;
}

PlacedSheetPage SheetBuilder::placePage(const SheetSource& source, size_t position,
                                        const SheetRect& cell, const SheetPaper& paper,
                                        SheetCanvas& canvas, SheetDocument& document) {
    PlacedSheetPage placed;
    placed.position = position;
    SheetRect box = cell;
    auto drawable = drawables_.drawableFor(source);
    if (drawable) {
        const Drawable& page = drawable.value();
        const SheetPlacement placement =
            placeOnSheet(page.width, page.height, cell, paper.frame, page.pointsPerUnit);
        box = placement.box;
        // The shown page's unit square onto its box; a turned page's top edge faces the right.
        const QTransform toBox =
            placement.turned ? QTransform(0, box.height, -box.width, 0, box.x + box.width, box.y)
                             : QTransform(box.width, 0, 0, box.height, box.x, box.y);
        canvas.xobjects.replaceKey(page.name, page.xobject);
        canvas.content += "q " + pdfMatrix(page.toShown * toBox * paper.toPoints) + " cm " +
                          page.name + " Do Q\n";
        placed.fill = page.fill;
        placed.turned = placement.turned;
    } else {
        document.unplaced.push_back({position, drawable.error()});
    }
    const QRectF points = paper.toPoints.mapRect(QRectF(box.x, box.y, box.width, box.height));
    placed.x = points.x();
    placed.y = points.y();
    placed.width = points.width();
    placed.height = points.height();
    return placed;
}

void SheetBuilder::finishSheet(const SheetPaper& paper, SheetCanvas& canvas,
                               SheetDocument& document) {
    // Lines and numbers go over the pages, as the dividers always have.
    canvas.content += lineContent(paper.frame, paper.toPoints);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    if (paper.layout.numbering) {
        for (std::size_t i = 0; i < canvas.placed.size(); ++i) {
            canvas.content +=
                numberContent(canvas.placed[i].label, canvas.cells[i], paper.frame, paper.toPoints);
        }
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey(kNumberFontName,
                         QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont "
                                                 "/Helvetica /Encoding /WinAnsiEncoding >>"));
        resources.replaceKey("/Font", fonts);
    }
    resources.replaceKey("/XObject", canvas.xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                     0, 0, paper.frame.widthPoints, paper.frame.heightPoints)));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", out_.newStream(canvas.content));
    QPDFPageDocumentHelper(out_).addPage(QPDFPageObjectHelper(out_.makeIndirectObject(page)),
                                         false);
    document.landscape.push_back(paper.frame.landscape);
    document.layouts.push_back(paper.layout);
    document.placed.push_back(std::move(canvas.placed));
    canvas = SheetCanvas();
}

// A document of a few hundred invoices is tens of megabytes: it is written straight into the
// buffer it is kept in.
QByteArray SheetBuilder::write(qsizetype expectedSize) {
    QPDFWriter writer(out_);
    writer.setObjectStreamMode(qpdf_o_generate);
    // New streams are compressed; Flate streams copied from the sources are kept as they are.
    writer.setCompressStreams(true);
    // The same request gives the same bytes.
    writer.setDeterministicID(true);
    return writtenBytes(writer, expectedSize);
}

// The PDF pages of the sheet qpdf cannot write: each distinct page is tried on its own. Only
// run once the whole sheet has failed, so it costs nothing on sound sources.
std::set<PageKey> pagesQpdfCannotWrite(const SheetPlan& sheet) {
    std::set<PageKey> tried;
    std::set<PageKey> failing;
    for (const SheetPlan::Slot& slot : sheet.pages) {
        const SheetSource& source = slot.source;
        if (source.kind != DocumentKind::Pdf || !source.bytes) continue;
        const PageKey key(source.bytes.get(), source.pageIndex);
        if (!tried.insert(key).second) continue;
        SheetPlan alone;
        alone.layout = presetLayout(SheetPreset::Single);
        alone.pages = {slot};
        try {
            SheetBuilder().build(alone);
        } catch (const std::exception&) {
            failing.insert(key);
        }
    }
    return failing;
}

// Tells the kind of an invoice no code names by its first page, read into a scratch document.
class KindTeller {
  public:
    KindTeller() : drawables_(scratch_, {}, false) { scratch_.emptyPDF(); }

    SheetKind kindOf(const SheetEntry& entry) {
        // A stated type decides alone; only the others need their page opened.
        if (!entry.invoiceType.empty() || entry.pages.empty()) {
            return sheetKindOf(entry.invoiceType, 0, 0, false);
        }
        try {
            auto first = drawables_.drawableFor(entry.pages.front());
            if (first) {
                const Drawable& page = first.value();
                return sheetKindOf(entry.invoiceType, page.width * page.pointsPerUnit,
                                   page.height * page.pointsPerUnit, page.pointsPerUnit > 0);
            }
        } catch (const std::exception&) {
            // A page qpdf cannot read tells no size: the kind goes by the type, as for a
            // picture that cannot be read.
        }
        return sheetKindOf(entry.invoiceType, 0, 0, false);
    }

  private:
    QPDF scratch_;
    PageDrawables drawables_;
};

// The pages of a drawn summary form; 0 when qpdf cannot read it.
int pageCountOf(const QByteArray& pdf) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("summary.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
        return static_cast<int>(QPDFPageDocumentHelper(document).getAllPages().size());
    } catch (const std::exception&) {
        return 0;
    }
}

void planSummary(const SheetRequest& request, const std::vector<SheetEntry>& entries,
                 const std::vector<std::string>& labels, DocumentPlan& plan) {
    SummaryForm form;
    form.header = *request.summary;
    form.paper = request.layout.paper;
    for (std::size_t i : plan.order) {
        SummaryRow row = entries[i].summary;
        row.label = labels[i];
        form.rows.push_back(std::move(row));
    }
    auto drawn = drawSummarySheets(form);
    if (!drawn) {
        plan.notes.push_back(wrapError("汇总表未能生成", drawn.error()).text);
        return;
    }
    const auto pdf = std::make_shared<const QByteArray>(std::move(drawn).value());
    const int pages = pageCountOf(*pdf);
    for (int page = 0; page < pages; ++page) {
        SheetPlan sheet;
        sheet.layout = summaryLayout(request.layout);
        sheet.summaryPdf = pdf;
        sheet.summaryPage = page;
        plan.sheets.push_back(std::move(sheet));
        ++plan.summarySheets;
    }
}

}  // namespace

DocumentPlan planSheets(const SheetRequest& request) {
    DocumentPlan plan;
    const std::vector<SheetEntry> entries = entriesOf(request);
    if (entries.empty()) return plan;
    std::vector<std::size_t> firstPosition;
    std::size_t positions = 0;
    for (const SheetEntry& entry : entries) {
        firstPosition.push_back(positions);
        positions += entry.pages.size();
    }

    // Runs of one layout each: the kinds in the order of their first entry, or all as one.
    std::vector<std::pair<SheetLayout, std::vector<std::size_t>>> runs;
    if (request.byKind) {
        KindTeller teller;
        std::vector<SheetKind> kinds;
        for (const SheetEntry& entry : entries) kinds.push_back(teller.kindOf(entry));
        for (const KindRun& run : kindRuns(kinds)) {
            const auto chosen = request.kindLayouts.find(run.kind);
            runs.emplace_back(
                chosen != request.kindLayouts.end() ? chosen->second : defaultKindLayout(run.kind),
                run.entries);
        }
    } else {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < entries.size(); ++i) all.push_back(i);
        runs.emplace_back(request.layout, std::move(all));
    }

    // Numbers in print order: "n", or "n-1", "n-2" for the pages of a file of several.
    std::vector<std::string> labels(entries.size());
    for (const auto& [layout, members] : runs) {
        for (std::size_t i : members) {
            plan.order.push_back(i);
            labels[i] = std::to_string(plan.order.size());
        }
    }
    if (request.summary) planSummary(request, entries, labels, plan);

    for (const auto& [layout, members] : runs) {
        const std::size_t perSheet = sheetFrame(layout).cells.size();
        SheetPlan sheet;
        sheet.layout = layout;
        for (std::size_t i : members) {
            const SheetEntry& entry = entries[i];
            for (std::size_t page = 0; page < entry.pages.size(); ++page) {
                if (sheet.pages.size() == perSheet) {
                    plan.sheets.push_back(std::move(sheet));
                    sheet = SheetPlan();
                    sheet.layout = layout;
                }
                sheet.pages.push_back({entry.pages[page], firstPosition[i] + page,
                                       entry.pages.size() > 1
                                           ? labels[i] + "-" + std::to_string(page + 1)
                                           : labels[i]});
            }
        }
        if (!sheet.pages.empty()) plan.sheets.push_back(std::move(sheet));
    }
    return plan;
}

Result<SheetDocument> buildSheet(const SheetPlan& sheet) {
    try {
        return SheetBuilder().build(sheet);
    } catch (const std::exception& whole) {
        // A source PDF whose fonts or images qpdf cannot copy fails only when it is written:
        // just those pages go in as their page images.
        const std::set<PageKey> failing = pagesQpdfCannotWrite(sheet);
        const std::string note = wrapError("PDF页面改为图像放入", whole.what()).text;
        try {
            if (!failing.empty()) {
                SheetDocument document = SheetBuilder(failing).build(sheet);
                document.notes.push_back(note);
                return document;
            }
        } catch (const std::exception&) {
            // Pages that fail only together: every PDF page as a picture, below.
        }
        try {
            SheetDocument document = SheetBuilder({}, true).build(sheet);
            document.notes.push_back(note);
            return document;
        } catch (const std::exception& last) {
            return engineError(EngineError::WriteFailed, last.what());
        }
    }
}

std::vector<Result<SheetDocument>> buildSheets(const std::vector<const SheetPlan*>& sheets,
                                               std::size_t waitedFor) {
    std::vector<Result<SheetDocument>> built(sheets.size(), Result<SheetDocument>(Error{""}));
    runOnCores(
        sheets.size(), [&](std::size_t i) { built[i] = buildSheet(*sheets[i]); }, waitedFor);
    return built;
}

Result<SheetDocument> buildSheetDocument(const SheetRequest& request) {
    DocumentPlan plan = planSheets(request);
    SheetDocument document;
    document.summarySheets = plan.summarySheets;
    document.order = std::move(plan.order);
    document.notes = std::move(plan.notes);
    std::vector<const SheetPlan*> sheets;
    for (const SheetPlan& sheet : plan.sheets) sheets.push_back(&sheet);
    std::vector<Result<SheetDocument>> built = buildSheets(sheets);
    std::vector<std::shared_ptr<const QByteArray>> pdfs;
    for (Result<SheetDocument>& one : built) {
        if (!one) return Error{one.error()};
        SheetDocument& sheet = one.value();
        document.landscape.push_back(sheet.landscape.at(0));
        document.layouts.push_back(sheet.layouts.at(0));
        document.placed.push_back(std::move(sheet.placed.at(0)));
        for (auto& unplaced : sheet.unplaced) document.unplaced.push_back(std::move(unplaced));
        for (auto& note : sheet.notes) document.notes.push_back(std::move(note));
        pdfs.push_back(std::make_shared<const QByteArray>(std::move(sheet.pdf)));
    }
    built.clear();
    if (pdfs.empty()) return document;
    auto joined = joinSheets(pdfs);
    if (!joined) return Error{joined.error()};
    document.pdf = std::move(joined).value();
    return document;
}

}  // namespace fp::engine
