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

class SheetBuilder {
  public:
    explicit SheetBuilder(std::set<PageKey> rasterPages = {}, bool allRaster = false)
        : drawables_(out_, std::move(rasterPages), allRaster) {
        out_.emptyPDF();
    }

    SheetDocument build(const SheetRequest& request);

  private:
    SheetKind kindOf(const SheetEntry& entry);
    void addSummary(const SheetRequest& request, const std::vector<SheetEntry>& entries,
                    const std::vector<std::string>& labels, SheetDocument& document);
    PlacedSheetPage placePage(const SheetSource& source, size_t position, const SheetRect& cell,
                              const SheetPaper& paper, SheetCanvas& canvas,
                              SheetDocument& document);
    void finishSheet(const SheetPaper& paper, SheetCanvas& canvas, SheetDocument& document);
    QByteArray write(qsizetype expectedSize);

    QPDF out_;
    PageDrawables drawables_;
    // The drawn summary form, read from like any source while the document is written.
    std::shared_ptr<const QByteArray> summaryPdf_;
};

SheetKind SheetBuilder::kindOf(const SheetEntry& entry) {
    if (entry.pages.empty()) return sheetKindOf(entry.invoiceType, 0, 0, false);
    auto first = drawables_.drawableFor(entry.pages.front());
    if (!first) return sheetKindOf(entry.invoiceType, 0, 0, false);
    const Drawable& page = first.value();
    return sheetKindOf(entry.invoiceType, page.width * page.pointsPerUnit,
                       page.height * page.pointsPerUnit, page.pointsPerUnit > 0);
}

SheetDocument SheetBuilder::build(const SheetRequest& request) {
    SheetDocument document;
    const std::vector<SheetEntry> entries = entriesOf(request);
    if (entries.empty()) return document;
    std::vector<std::size_t> firstPosition;
    std::size_t positions = 0;
    for (const SheetEntry& entry : entries) {
        firstPosition.push_back(positions);
        positions += entry.pages.size();
    }

    // Runs of one layout each: the kinds in the order of their first entry, or all as one.
    std::vector<std::pair<SheetLayout, std::vector<std::size_t>>> runs;
    if (request.byKind) {
        std::vector<SheetKind> kinds;
        for (const SheetEntry& entry : entries) kinds.push_back(kindOf(entry));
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
            document.order.push_back(i);
            labels[i] = std::to_string(document.order.size());
        }
    }
    if (request.summary) addSummary(request, entries, labels, document);

    for (const auto& [layout, members] : runs) {
        const SheetPaper paper(layout);
        const size_t perSheet = paper.frame.cells.size();
        SheetCanvas canvas;
        for (std::size_t i : members) {
            const SheetEntry& entry = entries[i];
            for (std::size_t page = 0; page < entry.pages.size(); ++page) {
                if (canvas.placed.size() == perSheet) finishSheet(paper, canvas, document);
                const SheetRect& cell = paper.frame.cells[canvas.placed.size()];
                PlacedSheetPage placed = placePage(entry.pages[page], firstPosition[i] + page, cell,
                                                   paper, canvas, document);
                placed.label =
                    entry.pages.size() > 1 ? labels[i] + "-" + std::to_string(page + 1) : labels[i];
                canvas.placed.push_back(std::move(placed));
                canvas.cells.push_back(cell);
            }
        }
        if (!canvas.placed.empty()) finishSheet(paper, canvas, document);
    }

    // The document is about as large as its sources: room for that up front spares the
    // doubling of a growing buffer.
    std::set<const QByteArray*> sources;
    qsizetype expectedSize = 64 * 1024;
    for (const SheetEntry& entry : entries) {
        for (const SheetSource& source : entry.pages) {
            if (source.bytes && sources.insert(source.bytes.get()).second) {
                expectedSize += source.bytes->size();
            }
        }
    }
    document.pdf = write(expectedSize);
    for (std::string& warning : drawables_.warnings()) document.notes.push_back(std::move(warning));
    return document;
}

void SheetBuilder::addSummary(const SheetRequest& request, const std::vector<SheetEntry>& entries,
                              const std::vector<std::string>& labels, SheetDocument& document) {
    SummaryForm form;
    form.header = *request.summary;
    form.paper = request.layout.paper;
    for (std::size_t i : document.order) {
        SummaryRow row = entries[i].summary;
        row.label = labels[i];
        form.rows.push_back(std::move(row));
    }
    auto drawn = drawSummarySheets(form);
    if (!drawn) {
        document.notes.push_back(wrapError("汇总表未能生成", drawn.error()).text);
        return;
    }
    summaryPdf_ = std::make_shared<const QByteArray>(std::move(drawn).value());
    const SheetPaper paper(summaryLayout(request.layout));
    for (int page = 0;; ++page) {
        SheetSource source{summaryPdf_, DocumentKind::Pdf, page};
        auto drawable = drawables_.drawableFor(source);
        if (!drawable) break;
        SheetCanvas canvas;
        placePage(source, 0, paper.frame.cells.front(), paper, canvas, document);
        finishSheet(paper, canvas, document);
        document.placed.back().clear();
        ++document.summarySheets;
    }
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

// The PDF pages of the request qpdf cannot write: each distinct page is tried on its own. Only
// run once the whole document has failed, so it costs nothing on sound sources.
std::set<PageKey> pagesQpdfCannotWrite(const SheetRequest& request) {
    std::set<PageKey> tried;
    std::set<PageKey> failing;
    for (const SheetEntry& entry : entriesOf(request)) {
        for (const SheetSource& source : entry.pages) {
            if (source.kind != DocumentKind::Pdf || !source.bytes) continue;
            const PageKey key(source.bytes.get(), source.pageIndex);
            if (!tried.insert(key).second) continue;
            SheetRequest alone;
            alone.layout = presetLayout(SheetPreset::Single);
            alone.pages = {source};
            try {
                SheetBuilder().build(alone);
            } catch (const std::exception&) {
                failing.insert(key);
            }
        }
    }
    return failing;
}

}  // namespace

Result<SheetDocument> buildSheetDocument(const SheetRequest& request) {
    try {
        return SheetBuilder().build(request);
    } catch (const std::exception& whole) {
        // A source PDF whose fonts or images qpdf cannot copy fails only when it is written:
        // just those pages go in as their page images.
        const std::set<PageKey> failing = pagesQpdfCannotWrite(request);
        const std::string note = wrapError("PDF页面改为图像放入", whole.what()).text;
        try {
            if (!failing.empty()) {
                SheetDocument document = SheetBuilder(failing).build(request);
                document.notes.push_back(note);
                return document;
            }
        } catch (const std::exception&) {
            // Pages that fail only together: every PDF page as a picture, below.
        }
        try {
            SheetDocument document = SheetBuilder({}, true).build(request);
            document.notes.push_back(note);
            return document;
        } catch (const std::exception& last) {
            return engineError(EngineError::WriteFailed, last.what());
        }
    }
}

}  // namespace fp::engine
