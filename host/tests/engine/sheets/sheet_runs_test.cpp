#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <array>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>
#include <vector>

#include "engine/sheets/sheet_document.h"
#include "engine/sheets/sheet_kinds.h"
#include "engine_fixtures.h"

using namespace fp::engine;

namespace {

// Points of a size in millimetres.
QSizeF millimetres(double width, double height) {
    return QSizeF(width * 72 / 25.4, height * 72 / 25.4);
}

SheetEntry entryOf(const QByteArray& pdf, int pages, const std::string& type) {
    auto bytes = std::make_shared<const QByteArray>(pdf);
    SheetEntry entry;
    for (int i = 0; i < pages; ++i) entry.pages.push_back({bytes, DocumentKind::Pdf, i});
    entry.invoiceType = type;
    return entry;
}

TEST(SheetKinds, ComeFromTheTypeElseTheFirstPage) {
    const double mm = 72 / 25.4;
    const struct {
        const char* name;
        std::string type;
        double width;
        double height;
        bool physical;
        SheetKind kind;
    } cases[] = {
        {"fully digital invoice", "32", 210 * mm, 140 * mm, true, SheetKind::Invoice},
        {"a special invoice whatever its size", "01", 210 * mm, 297 * mm, true, SheetKind::Invoice},
        {"railway ticket", "51", 210 * mm, 297 * mm, true, SheetKind::Ticket},
        {"air itinerary", "61", 241 * mm, 140 * mm, true, SheetKind::Ticket},
        {"toll ticket", "14", 100, 100, true, SheetKind::Ticket},
        {"no code, an A4 form", "", 210 * mm, 297 * mm, true, SheetKind::FullPage},
        {"no code, an A4 form lying", "", 297 * mm, 210 * mm, true, SheetKind::FullPage},
        {"no code, Letter", "", 215.9 * mm, 279.4 * mm, true, SheetKind::FullPage},
        {"no code, invoice size", "", 241 * mm, 140 * mm, true, SheetKind::Invoice},
        {"no code, a taxi slip", "", 80 * mm, 150 * mm, true, SheetKind::Ticket},
        {"no code, a railway e-ticket", "", 210 * mm, 99 * mm, true, SheetKind::Ticket},
        {"no code, a fully digital invoice", "", 210 * mm, 140 * mm, true, SheetKind::Invoice},
        {"no code, a photo of a page", "", 3000, 4000, false, SheetKind::FullPage},
        {"no code, a photo of a slip", "", 1000, 2600, false, SheetKind::Ticket},
        {"no code, a screenshot of an invoice", "", 1600, 1000, false, SheetKind::Invoice},
        {"no size", "", 0, 0, false, SheetKind::Invoice},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sheetKindOf(c.type, c.width, c.height, c.physical), c.kind) << c.name;
    }
    for (SheetKind kind : {SheetKind::Invoice, SheetKind::Ticket, SheetKind::FullPage}) {
        EXPECT_EQ(sheetKindNamed(sheetKindName(kind)), kind);
    }
    EXPECT_FALSE(sheetKindNamed("Invoice"));
}

TEST(SheetKinds, RunInTheOrderOfTheirFirstEntry) {
    using K = SheetKind;
    const auto runs = kindRuns({K::Ticket, K::Invoice, K::Ticket, K::FullPage, K::Invoice});
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].kind, K::Ticket);
    EXPECT_EQ(runs[0].entries, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(runs[1].kind, K::Invoice);
    EXPECT_EQ(runs[1].entries, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(runs[2].kind, K::FullPage);
    EXPECT_EQ(runs[2].entries, (std::vector<std::size_t>{3}));
    EXPECT_TRUE(kindRuns({}).empty());
}

// The operators of a page's content, as qpdf parses them.
struct Operators : QPDFObjectHandle::ParserCallbacks {
    std::vector<std::pair<std::string, std::vector<QPDFObjectHandle>>> list;
    std::vector<QPDFObjectHandle> operands;
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator()) {
            list.emplace_back(object.getOperatorValue(), operands);
            operands.clear();
        } else {
            operands.push_back(object);
        }
    }
    void handleEOF() override {}
};

// The dashed straight segments a page strokes: [x1, y1, x2, y2] in points.
std::vector<std::array<double, 4>> dashedSegments(QPDF& pdf, int page) {
    Operators ops;
    QPDFPageDocumentHelper(pdf).getAllPages().at(static_cast<size_t>(page)).parseContents(&ops);
    std::vector<std::array<double, 4>> segments;
    bool dashed = false;
    double x = 0;
    double y = 0;
    int depth = 0;
    std::vector<bool> saved;
    for (auto& [op, args] : ops.list) {
        if (op == "q") saved.push_back(dashed), ++depth;
        if (op == "Q" && !saved.empty()) dashed = saved.back(), saved.pop_back();
        if (op == "d") dashed = args.at(0).isArray() && args.at(0).getArrayNItems() > 0;
        if (op == "cm" && depth > 0) continue;
        if (op == "m") x = args[0].getNumericValue(), y = args[1].getNumericValue();
        if (op == "l" && dashed) {
            segments.push_back({x, y, args[0].getNumericValue(), args[1].getNumericValue()});
        }
    }
    return segments;
}

bool crosses(const std::array<double, 4>& segment, const PlacedSheetPage& page) {
    const double left = std::min(segment[0], segment[2]);
    const double right = std::max(segment[0], segment[2]);
    const double bottom = std::min(segment[1], segment[3]);
    const double top = std::max(segment[1], segment[3]);
    return left < page.x + page.width && right > page.x && bottom < page.y + page.height &&
           top > page.y;
}

// A mixed drop laid out by kind: each kind on its own sheets with its own layout, in the order
// of its first invoice, numbered in print order, cut lines dashed through the gaps, clear of
// every page.
TEST(SheetRuns, LayOutEachKindOnItsOwnSheets) {
    const QByteArray invoice = fixtures::pdf({{millimetres(210, 140)}});
    const QByteArray ticket = fixtures::pdf({{millimetres(130, 80)}});
    const QByteArray form = fixtures::pdf({{millimetres(210, 297)}, {millimetres(210, 297)}});
    SheetRequest request;
    request.byKind = true;
    request.entries = {entryOf(invoice, 1, "32"), entryOf(ticket, 1, "51"),
                       entryOf(form, 2, ""),      entryOf(invoice, 1, "31"),
                       entryOf(ticket, 1, "51"),  entryOf(invoice, 1, "32"),
                       entryOf(ticket, 1, "")};
    for (SheetKind kind : {SheetKind::Invoice, SheetKind::Ticket, SheetKind::FullPage}) {
        SheetLayout layout = defaultKindLayout(kind);
        layout.line = CellLine::CutLine;
        layout.numbering = true;
        request.kindLayouts[kind] = layout;
    }
    auto built = buildSheetDocument(request);
    ASSERT_TRUE(built) << built.error();
    const SheetDocument& document = built.value();
    EXPECT_EQ(document.order, (std::vector<std::size_t>{0, 3, 5, 1, 4, 6, 2}));
    // Invoices two to a portrait sheet (three: two sheets), tickets four to a landscape one,
    // the form's two pages one to a sheet.
    const struct {
        bool landscape;
        std::vector<std::string> labels;
        std::vector<std::size_t> positions;
    } sheets[] = {
        {false, {"1", "2"}, {0, 4}}, {false, {"3"}, {6}},   {true, {"4", "5", "6"}, {1, 5, 7}},
        {false, {"7-1"}, {2}},       {false, {"7-2"}, {3}},
    };
    ASSERT_EQ(document.placed.size(), std::size(sheets));
    EXPECT_EQ(document.summarySheets, 0u);
    for (std::size_t i = 0; i < std::size(sheets); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(document.landscape[i], sheets[i].landscape);
        ASSERT_EQ(document.placed[i].size(), sheets[i].labels.size());
        for (std::size_t j = 0; j < sheets[i].labels.size(); ++j) {
            EXPECT_EQ(document.placed[i][j].label, sheets[i].labels[j]);
            EXPECT_EQ(document.placed[i][j].position, sheets[i].positions[j]);
            EXPECT_EQ(document.placed[i][j].fill, SheetFill::FormXObject);
        }
    }
    // Tickets at their own size, not enlarged to the cell; invoices fill theirs.
    EXPECT_NEAR(document.placed[2][0].width, 130 * 72 / 25.4, 1e-3);
    EXPECT_NEAR(document.placed[0][0].width, 3372 * pointsPerSheetPixel(), 1e-3);

    QPDF pdf;
    pdf.processMemoryFile("sheets.pdf", document.pdf.constData(),
                          static_cast<size_t>(document.pdf.size()));
    ASSERT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), std::size(sheets));
    // One cut line on the two-per-sheet sheets, two on the four-per-sheet one, none alone.
    const std::size_t lines[] = {1, 1, 2, 0, 0};
    for (std::size_t i = 0; i < std::size(sheets); ++i) {
        SCOPED_TRACE(i);
        const auto segments = dashedSegments(pdf, static_cast<int>(i));
        EXPECT_EQ(segments.size(), lines[i]);
        for (const auto& segment : segments) {
            for (const PlacedSheetPage& page : document.placed[i]) {
                EXPECT_FALSE(crosses(segment, page));
            }
        }
    }
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) return;
    const QStringList text = fixtures::pdfText(document.pdf).split('\f');
    ASSERT_GE(text.size(), 5);
    for (std::size_t i = 0; i < std::size(sheets); ++i) {
        for (const std::string& label : sheets[i].labels) {
            EXPECT_TRUE(text[static_cast<int>(i)].contains(QString::fromStdString(label)))
                << i << " " << label;
        }
    }
}

// Without by-kind, one layout for all in queue order; the numbers follow the queue; with
// numbering off no text is added.
TEST(SheetRuns, OneLayoutForAllKeepsTheQueueOrder) {
    const QByteArray invoice = fixtures::pdf({{millimetres(210, 140)}});
    const QByteArray form = fixtures::pdf({{millimetres(210, 297)}, {millimetres(210, 297)}});
    SheetRequest request;
    request.layout = presetLayout(SheetPreset::Quad);
    request.entries = {entryOf(form, 2, ""), entryOf(invoice, 1, "51"), entryOf(invoice, 1, "32")};
    for (const bool numbering : {true, false}) {
        request.layout.numbering = numbering;
        auto built = buildSheetDocument(request);
        ASSERT_TRUE(built) << built.error();
        EXPECT_EQ(built.value().order, (std::vector<std::size_t>{0, 1, 2}));
        ASSERT_EQ(built.value().placed.size(), 1u);
        std::vector<std::string> labels;
        for (const auto& placed : built.value().placed[0]) labels.push_back(placed.label);
        EXPECT_EQ(labels, (std::vector<std::string>{"1-1", "1-2", "2", "3"}));
        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) continue;
        EXPECT_EQ(fixtures::pdfText(built.value().pdf).contains("1-2"), numbering);
    }
}

// A preview keeps the sheets it has and builds only the ones a change makes new: a document
// joined from sheets built one by one, last first, is byte for byte the one built at once, by
// kind with a summary in front as well as in one layout.
TEST(SheetRuns, TheDocumentIsTheSameWhetherItsSheetsWereBuiltTogetherOrApart) {
    const QByteArray invoice = fixtures::pdf({{millimetres(210, 140)}});
    const QByteArray ticket = fixtures::pdf({{millimetres(130, 80)}});
    const QByteArray form = fixtures::pdf({{millimetres(210, 297)}, {millimetres(210, 297)}});
    SheetRequest byKind;
    byKind.byKind = true;
    byKind.entries = {entryOf(invoice, 1, "32"), entryOf(ticket, 1, "51"),
                      entryOf(form, 2, ""),      entryOf(invoice, 1, "31"),
                      entryOf(ticket, 1, ""),    entryOf(invoice, 1, "32")};
    for (std::size_t i = 0; i < byKind.entries.size(); ++i) {
        byKind.entries[i].summary.typeName = "电子发票";
        byKind.entries[i].summary.invoiceNumber = std::to_string(24000000 + i);
        byKind.entries[i].summary.cents = 1000 + static_cast<std::int64_t>(i);
    }
    for (SheetKind kind : {SheetKind::Invoice, SheetKind::Ticket, SheetKind::FullPage}) {
        SheetLayout layout = defaultKindLayout(kind);
        layout.line = CellLine::CutLine;
        layout.numbering = true;
        byKind.kindLayouts[kind] = layout;
    }
    byKind.summary = SummaryHeader{"", "张三", "财务部", "差旅"};
    SheetRequest oneLayout = byKind;
    oneLayout.byKind = false;
    oneLayout.summary.reset();
    oneLayout.layout = presetLayout(SheetPreset::Quad);
    oneLayout.layout.numbering = true;
    const struct {
        const char* name;
        const SheetRequest& request;
        std::size_t sheets;
        std::size_t summarySheets;
    } cases[] = {{"by kind with a summary", byKind, 6, 1}, {"one layout", oneLayout, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto whole = buildSheetDocument(c.request);
        ASSERT_TRUE(whole) << whole.error();
        EXPECT_EQ(whole.value().placed.size(), c.sheets);
        EXPECT_EQ(whole.value().summarySheets, c.summarySheets);

        const DocumentPlan plan = planSheets(c.request);
        ASSERT_EQ(plan.sheets.size(), c.sheets);
        std::vector<std::shared_ptr<const QByteArray>> apart(plan.sheets.size());
        for (std::size_t i = plan.sheets.size(); i-- > 0;) {
            auto built = buildSheet(plan.sheets[i]);
            ASSERT_TRUE(built) << built.error();
            EXPECT_EQ(built.value().landscape, std::vector<bool>{whole.value().landscape[i]});
            apart[i] = std::make_shared<const QByteArray>(built.value().pdf);
        }
        auto joined = joinSheets(apart);
        ASSERT_TRUE(joined) << joined.error();
        EXPECT_TRUE(joined.value() == whole.value().pdf);
        QPDF pdf;
        pdf.processMemoryFile("joined.pdf", joined.value().constData(),
                              static_cast<size_t>(joined.value().size()));
        EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), c.sheets);
    }
}

}  // namespace
