#include "engine/sheets/sheet_document.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRandomGenerator>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "engine/kinds/document_kind.h"
// libjpeg's header needs FILE declared first.
#include <jpeglib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "engine/document/invoice_document.h"
#include "engine/sheets/sheet_geometry.h"
#include "engine/sheets/sheet_render.h"
#include "engine_fixtures.h"
#include "shared_samples.h"

using fp::engine::buildSheetDocument;
using fp::engine::CellLine;
using fp::engine::DocumentKind;
using fp::engine::kA4LongPoints;
using fp::engine::kA4ShortPoints;
using fp::engine::openInvoiceDocument;
using fp::engine::OpenOptions;
using fp::engine::PlacedSheetPage;
using fp::engine::pointsPerSheetPixel;
using fp::engine::presetLayout;
using fp::engine::SheetDocument;
using fp::engine::SheetFill;
using fp::engine::SheetFrame;
using fp::engine::sheetFrame;
using fp::engine::SheetLayout;
using fp::engine::SheetPreset;
using fp::engine::SheetRect;
using fp::engine::SheetRenderer;
using fp::engine::SheetRequest;
using fp::engine::SheetSource;

namespace {

constexpr char kText[] = "SHEET TEXT 42";
// Pixels per point of the sheets drawn for checking.
constexpr double kScale = 1.2;

using Bytes = std::shared_ptr<const QByteArray>;

Bytes share(QByteArray bytes) {
    return std::make_shared<const QByteArray>(std::move(bytes));
}

QImage solid(QSize size, QColor color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    image.fill(color);
    return image;
}

// A picture: `background`, with a block of `color` over its top-left quarter, so that any turn
// or mirroring shows.
QImage marked(QSize size, QColor color, QColor background = Qt::white,
              QImage::Format format = QImage::Format_RGB32) {
    QImage image = solid(size, background, format);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), color);
    return image;
}

// A page with a block over the top-left quarter of its stored box (before /Rotate).
fixtures::PdfPage markedPage(QSizeF points, QColor color) {
    return {points,
            {{solid({8, 8}, color), QRectF(0, 0, points.width() / 2, points.height() / 2)}}};
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// One fixture file: how it goes in and the size of each page as shown.
struct Input {
    const char* name;
    Bytes bytes;
    DocumentKind kind;
    SheetFill fill;
    std::vector<QSizeF> shown;
};

// A seal in a signature widget and a hidden red stamp, as fractions of the shown page.
const QRectF kSealArea(380.0 / 595, 600.0 / 842, 150.0 / 595, 150.0 / 842);
const QRectF kHiddenArea(60.0 / 595, 600.0 / 842, 150.0 / 595, 150.0 / 842);

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        fixtures::PdfPage text = markedPage({595, 842}, QColor(0, 0, 200));
        text.helvetica = true;
        text.content = std::string("BT /Helv 28 Tf 72 200 Td (") + kText + ") Tj ET\n";
        fixtures::PdfPage turned = markedPage({420, 595}, QColor(255, 140, 0));
        turned.rotate = 90;
        fixtures::PdfPage cropped = markedPage({600, 800}, QColor(0, 0, 0));
        // The crop shows the lower right of the black block and the white beside it.
        cropped.cropBox = QRectF(100, 100, 300, 400);
        fixtures::PdfPage sealed = markedPage({595, 842}, QColor(128, 128, 128));
        sealed.annotations = {{"/Widget", QRectF(380, 600, 150, 150)},
                              {"/Stamp", QRectF(60, 600, 150, 150), 2}};
        const QImage transparent =
            marked({300, 200}, QColor(20, 20, 120), QColor(0, 160, 0, 128), QImage::Format_ARGB32);
        const QImage grey =
            marked({200, 300}, QColor(60, 60, 60), Qt::white, QImage::Format_Grayscale8);
        return std::vector<Input>{
            {"portrait PDF with text",
             share(fixtures::pdf({text})),
             DocumentKind::Pdf,
             SheetFill::FormXObject,
             {{595, 842}}},
            {"landscape PDF",
             share(fixtures::pdf({markedPage({842, 595}, QColor(0, 150, 0))})),
             DocumentKind::Pdf,
             SheetFill::FormXObject,
             {{842, 595}}},
            {"PDF turned by /Rotate 90",
             share(fixtures::pdf({turned})),
             DocumentKind::Pdf,
             SheetFill::FormXObject,
             {{595, 420}}},
            {"PDF with a crop box",
             share(fixtures::pdf({cropped})),
             DocumentKind::Pdf,
             SheetFill::FormXObject,
             {{300, 400}}},
            {"PDF with a seal widget",
             share(fixtures::pdf({sealed})),
             DocumentKind::Pdf,
             SheetFill::FormXObject,
             {{595, 842}}},
            {"three-page PDF",
             share(fixtures::pdf({markedPage({500, 300}, QColor(0, 180, 180)),
                                  markedPage({300, 500}, QColor(180, 0, 180)),
                                  markedPage({400, 400}, QColor(180, 180, 0))})),
             DocumentKind::Pdf,
             SheetFill::FormXObject,
             {{500, 300}, {300, 500}, {400, 400}}},
            {"PNG with transparency",
             share(fixtures::png(transparent)),
             DocumentKind::Image,
             SheetFill::LosslessImage,
             {{300, 200}}},
            {"RGB PNG",
             share(encoded(marked({320, 240}, QColor(120, 70, 20)), "png")),
             DocumentKind::Image,
             SheetFill::LosslessImage,
             {{320, 240}}},
            {"grey PNG",
             share(encoded(grey, "png")),
             DocumentKind::Image,
             SheetFill::LosslessImage,
             {{200, 300}}},
            {"JPEG turned by EXIF orientation 6",
             share(fixtures::jpegWithOrientation(marked({300, 200}, QColor(0, 100, 0)), 6)),
             DocumentKind::Image,
             SheetFill::Jpeg,
             {{200, 300}}},
            {"PDF qpdf cannot decode",
             share(fixtures::pdfWithUndecodableContent(markedPage({595, 842}, QColor(0, 0, 90)))),
             DocumentKind::Pdf,
             SheetFill::Raster,
             {{595, 842}}},
        };
    }();
    return all;
}

struct PageRef {
    const Input* input;
    int page;
};

std::vector<PageRef> allPages() {
    std::vector<PageRef> pages;
    for (const Input& input : inputs()) {
        for (int i = 0; i < static_cast<int>(input.shown.size()); ++i) pages.push_back({&input, i});
    }
    return pages;
}

// The page image the engine draws for the queue: what a slot must show.
const QImage& pageImage(const PageRef& ref) {
    // Keyed by the bytes' owner, so the bytes outlive their entry.
    static std::map<std::pair<Bytes, int>, QImage> images;
    QImage& image = images[{ref.input->bytes, ref.page}];
    if (image.isNull()) {
        OpenOptions options;
        options.pdfScale = 1;
        auto document = openInvoiceDocument(*ref.input->bytes, ref.input->kind, options);
        EXPECT_TRUE(document) << ref.input->name;
        if (!document) return image;
        const QSize size = document.value()->pageImageSize(ref.page);
        image = document.value()->render(ref.page, QRect(QPoint(0, 0), size)).value();
    }
    return image;
}

double pageHeightOf(const SheetFrame& frame) {
    return frame.heightPoints;
}

// A point of the shown page (fractions, y downwards) on the drawn sheet, in pixels.
QPointF onSheet(const PlacedSheetPage& placed, double pageHeight, QPointF shown) {
    const double left = placed.x * kScale;
    const double top = (pageHeight - placed.y - placed.height) * kScale;
    const double width = placed.width * kScale;
    const double height = placed.height * kScale;
    // A turned page's top edge faces the sheet's right.
    if (placed.turned) return {left + width * (1 - shown.y()), top + height * shown.x()};
    return {left + width * shown.x(), top + height * shown.y()};
}

int colourDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QRgb pixelAt(const QImage& image, QPointF at) {
    const int x = std::clamp(static_cast<int>(at.x()), 0, image.width() - 1);
    const int y = std::clamp(static_cast<int>(at.y()), 0, image.height() - 1);
    return image.pixel(x, y);
}

// Share of points on a grid over the page where the sheet shows another colour than the page
// image at the same place of the page.
double mismatchWithPage(const QImage& sheet, const PlacedSheetPage& placed, double pageHeight,
                        const QImage& page) {
    int samples = 0;
    int different = 0;
    for (int row = 1; row < 40; ++row) {
        for (int column = 1; column < 40; ++column) {
            const QPointF shown(column / 40.0, row / 40.0);
            const QRgb expected =
                pixelAt(page, QPointF(shown.x() * page.width(), shown.y() * page.height()));
            const QRgb actual = pixelAt(sheet, onSheet(placed, pageHeight, shown));
            ++samples;
            if (colourDistance(expected, actual) > 64) ++different;
        }
    }
    return double(different) / samples;
}

// Share of points of `cell` outside the placed page (more than two pixels away) that are not
// white.
double inkOutsidePage(const QImage& sheet, const SheetRect& cell, const PlacedSheetPage& placed,
                      double pageHeight) {
    const double k = pointsPerSheetPixel() * kScale;
    const QRectF box(placed.x * kScale, (pageHeight - placed.y - placed.height) * kScale,
                     placed.width * kScale, placed.height * kScale);
    const QRectF around = box.adjusted(-2, -2, 2, 2);
    int samples = 0;
    int inked = 0;
    for (int row = 1; row < 50; ++row) {
        for (int column = 1; column < 50; ++column) {
            const QPointF at((cell.x + cell.width * column / 50.0) * k,
                             (cell.y + cell.height * row / 50.0) * k);
            if (around.contains(at)) continue;
            ++samples;
            if (colourDistance(pixelAt(sheet, at), qRgb(255, 255, 255)) > 8) ++inked;
        }
    }
    return samples ? double(inked) / samples : 0;
}

// The placed box follows the slot rules: inside the cell, the page's proportions (exchanged
// when turned), touching two opposite sides, centred across, centred or hung from the top.
void expectFitted(const PlacedSheetPage& placed, QSizeF shown, const SheetRect& cell,
                  const SheetFrame& frame) {
    const double k = pointsPerSheetPixel();
    const double pageHeight = pageHeightOf(frame);
    const double left = cell.x * k;
    const double right = (cell.x + cell.width) * k;
    const double top = pageHeight - cell.y * k;
    const double bottom = pageHeight - (cell.y + cell.height) * k;
    const bool turned = frame.turn && shown.width() < shown.height();
    EXPECT_EQ(placed.turned, turned);
    const double proportions =
        turned ? shown.height() / shown.width() : shown.width() / shown.height();
    EXPECT_NEAR(placed.width / placed.height, proportions, proportions * 1e-6);
    const double eps = 1e-6;
    EXPECT_GE(placed.x, left - eps);
    EXPECT_LE(placed.x + placed.width, right + eps);
    EXPECT_GE(placed.y, bottom - eps);
    EXPECT_LE(placed.y + placed.height, top + eps);
    EXPECT_TRUE(std::abs(placed.width - (right - left)) < 1e-6 ||
                std::abs(placed.height - (top - bottom)) < 1e-6);
    EXPECT_NEAR(placed.x - left, right - placed.x - placed.width, 1e-6);
    if (frame.topAligned) {
        EXPECT_NEAR(placed.y + placed.height, top, 1e-6);
    } else {
        EXPECT_NEAR(placed.y - bottom, top - placed.y - placed.height, 1e-6);
    }
}

std::vector<QImage> drawSheets(const QByteArray& pdf) {
    auto renderer = SheetRenderer::open(pdf);
    EXPECT_TRUE(renderer);
    std::vector<QImage> sheets;
    if (!renderer) return sheets;
    for (int i = 0; i < renderer.value()->pageCount(); ++i) {
        const QSizeF points = renderer.value()->pagePoints(i);
        auto image = renderer.value()->render(i, (points * kScale).toSize());
        EXPECT_TRUE(image);
        sheets.push_back(image ? image.value() : QImage());
    }
    return sheets;
}

QImage drawLastSheet(const QByteArray& pdf, double scale) {
    auto renderer = SheetRenderer::open(pdf);
    EXPECT_TRUE(renderer);
    if (!renderer) return QImage();
    const int last = renderer.value()->pageCount() - 1;
    auto image =
        renderer.value()->render(last, (renderer.value()->pagePoints(last) * scale).toSize());
    EXPECT_TRUE(image);
    return image ? image.value() : QImage();
}

// The sheets' page sizes as qpdf reads them from the written document.
std::vector<QSizeF> writtenPageSizes(const QByteArray& pdf) {
    QPDF document;
    document.processMemoryFile("sheets.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
    std::vector<QSizeF> sizes;
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        const auto box = page.getMediaBox().getArrayAsRectangle();
        sizes.emplace_back(box.urx - box.llx, box.ury - box.lly);
    }
    return sizes;
}

QString textOf(const QByteArray& pdf, int page) {
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.getAllText(page).text();
}

SheetRequest requestOf(const SheetLayout& layout, bool divider, const std::vector<PageRef>& pages) {
    SheetRequest request;
    request.layout = layout;
    if (!divider) request.layout.line = CellLine::None;
    for (const PageRef& ref : pages) {
        request.pages.push_back({ref.input->bytes, ref.input->kind, ref.page});
    }
    return request;
}

// The divider lines over a sheet drawn at `scale` pixels per point, wide enough for the line's
// middle to be fully covered: the divider's colour there, white a little to either side.
void expectDividers(const QImage& sheet, double scale, const SheetFrame& frame, bool shown) {
    const double k = pointsPerSheetPixel() * scale;
    const double beside = frame.lineWidth / 2 * k + 2;
    const QRgb white = qRgb(255, 255, 255);
    for (const auto& line : frame.lines) {
        const QPointF across = line.x1 == line.x2 ? QPointF(beside, 0) : QPointF(0, beside);
        for (int step = 1; step < 20; ++step) {
            const double t = step / 20.0;
            const QPointF at((line.x1 + (line.x2 - line.x1) * t) * k,
                             (line.y1 + (line.y2 - line.y1) * t) * k);
            // Where the quad's lines cross, the other line is beside this one.
            const bool crossing =
                std::any_of(frame.lines.begin(), frame.lines.end(), [&](const auto& other) {
                    return &other != &line &&
                           (other.x1 == other.x2 ? std::abs(other.x1 * k - at.x()) < 2 * beside
                                                 : std::abs(other.y1 * k - at.y()) < 2 * beside);
                });
            if (crossing) continue;
            SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
            EXPECT_LE(colourDistance(pixelAt(sheet, at), shown ? qRgb(0xd0, 0xd5, 0xdd) : white),
                      2);
            EXPECT_LE(colourDistance(pixelAt(sheet, at - across), white), 2);
            EXPECT_LE(colourDistance(pixelAt(sheet, at + across), white), 2);
        }
    }
}

TEST(SheetDocument, LaysOutEveryKindOfPageInEveryLayout) {
    const std::vector<PageRef> everything = allPages();
    const std::vector<PageRef> firstFive(everything.begin(), everything.begin() + 5);
    for (const SheetLayout& layout :
         {presetLayout(SheetPreset::Single), presetLayout(SheetPreset::Dual),
          presetLayout(SheetPreset::Quad)}) {
        for (const bool divider : {false, true}) {
            for (const auto* pages : {&everything, &firstFive}) {
                SCOPED_TRACE("layout " + std::to_string(layout.rows * 10 + layout.columns) +
                             (divider ? ", divider" : "") + ", " + std::to_string(pages->size()) +
                             " pages");
                const SheetFrame frame = sheetFrame(layout);
                const size_t perSheet = frame.cells.size();
                const size_t sheetCount = (pages->size() + perSheet - 1) / perSheet;
                auto built = buildSheetDocument(requestOf(layout, divider, *pages));
                ASSERT_TRUE(built) << built.error();
                const SheetDocument& document = built.value();
                EXPECT_TRUE(document.unplaced.empty());
                ASSERT_EQ(document.landscape.size(), sheetCount);
                ASSERT_EQ(document.placed.size(), sheetCount);

                const QSizeF a4 = frame.landscape ? QSizeF(kA4LongPoints, kA4ShortPoints)
                                                  : QSizeF(kA4ShortPoints, kA4LongPoints);
                const auto sizes = writtenPageSizes(document.pdf);
                ASSERT_EQ(sizes.size(), sheetCount);
                for (const QSizeF& size : sizes) {
                    EXPECT_NEAR(size.width(), a4.width(), 1e-4);
                    EXPECT_NEAR(size.height(), a4.height(), 1e-4);
                }
                EXPECT_TRUE(textOf(document.pdf, 0).contains(kText));

                const auto sheets = drawSheets(document.pdf);
                ASSERT_EQ(sheets.size(), sheetCount);
                for (size_t sheet = 0; sheet < sheetCount; ++sheet) {
                    EXPECT_EQ(document.landscape[sheet], frame.landscape);
                    const size_t onSheet = std::min(perSheet, pages->size() - sheet * perSheet);
                    ASSERT_EQ(document.placed[sheet].size(), onSheet);
                    for (size_t slot = 0; slot < onSheet; ++slot) {
                        const PageRef& ref = (*pages)[sheet * perSheet + slot];
                        const PlacedSheetPage& placed = document.placed[sheet][slot];
                        SCOPED_TRACE(std::string(ref.input->name) + " page " +
                                     std::to_string(ref.page) + " on sheet " +
                                     std::to_string(sheet));
                        EXPECT_EQ(placed.fill, ref.input->fill);
                        expectFitted(placed, ref.input->shown[static_cast<size_t>(ref.page)],
                                     frame.cells[slot], frame);
                        EXPECT_LT(mismatchWithPage(sheets[sheet], placed, pageHeightOf(frame),
                                                   pageImage(ref)),
                                  0.03);
                        EXPECT_LT(inkOutsidePage(sheets[sheet], frame.cells[slot], placed,
                                                 pageHeightOf(frame)),
                                  0.01);
                    }
                }
            }
        }
    }
}

TEST(SheetDocument, DrawsTheDividersWhenAskedAlsoOnALastSheetWithEmptySlots) {
    const PageRef landscape{&inputs()[1], 0};
    // Three pixels per point: the six-pixel line is three pixels wide.
    constexpr double kFine = 3;
    for (const SheetLayout& layout :
         {presetLayout(SheetPreset::Dual), presetLayout(SheetPreset::Quad)}) {
        for (const bool divider : {false, true}) {
            SCOPED_TRACE("layout " + std::to_string(layout.rows * 10 + layout.columns) +
                         (divider ? ", divider" : ""));
            const SheetFrame frame = sheetFrame(layout);
            auto built = buildSheetDocument(requestOf(
                layout, divider, std::vector<PageRef>(frame.cells.size() + 1, landscape)));
            ASSERT_TRUE(built) << built.error();
            ASSERT_EQ(built.value().placed.size(), 2u);
            expectDividers(drawLastSheet(built.value().pdf, kFine), kFine, frame, divider);
        }
    }
}

// Red pixels among the page's `area` (fractions of the shown page) on the drawn sheet.
double redShare(const QImage& sheet, const PlacedSheetPage& placed, double pageHeight,
                const QRectF& area) {
    int samples = 0;
    int red = 0;
    for (int row = 1; row < 10; ++row) {
        for (int column = 1; column < 10; ++column) {
            const QPointF shown(area.x() + area.width() * column / 10.0,
                                area.y() + area.height() * row / 10.0);
            const QRgb pixel = pixelAt(sheet, onSheet(placed, pageHeight, shown));
            ++samples;
            if (qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60) ++red;
        }
    }
    return double(red) / samples;
}

TEST(SheetDocument, KeepsSealsFromSignatureWidgetsAndLeavesHiddenAnnotationsOut) {
    const Input& sealed = inputs()[4];
    ASSERT_STREQ(sealed.name, "PDF with a seal widget");
    for (const SheetLayout& layout :
         {presetLayout(SheetPreset::Single), presetLayout(SheetPreset::Dual),
          presetLayout(SheetPreset::Quad)}) {
        SCOPED_TRACE(layout.rows * 10 + layout.columns);
        auto built = buildSheetDocument(requestOf(layout, false, {{&sealed, 0}}));
        ASSERT_TRUE(built) << built.error();
        const auto sheets = drawSheets(built.value().pdf);
        ASSERT_EQ(sheets.size(), 1u);
        const PlacedSheetPage& placed = built.value().placed[0][0];
        const double pageHeight = pageHeightOf(sheetFrame(layout));
        EXPECT_GT(redShare(sheets[0], placed, pageHeight, kSealArea), 0.95);
        EXPECT_EQ(redShare(sheets[0], placed, pageHeight, kHiddenArea), 0);
    }
}

// Qt PDF's measure of a page, which the page image and so the slot's proportions follow.
QSizeF qtPagePoints(const QByteArray& pdf) {
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.pagePointSize(0);
}

TEST(SheetDocument, PlacesPagesByTheBoxAndTurnQtPdfShows) {
    const struct {
        const char* name;
        QRectF crop;
        int rotate;
        QSizeF shown;
    } cases[] = {
        {"crop box inside the media box", QRectF(50, 100, 300, 250), 0, {300, 250}},
        {"crop box reaching past the media box", QRectF(400, 600, 400, 400), 0, {200, 200}},
        {"turned a quarter back", QRectF(), -90, {800, 600}},
        {"turned five quarters", QRectF(), 450, {800, 600}},
        {"upside down and cropped", QRectF(0, 0, 300, 500), 180, {300, 500}},
        {"turned and cropped", QRectF(100, 0, 500, 300), 270, {300, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::PdfPage page = markedPage({600, 800}, QColor(200, 0, 200));
        page.content = "0 0 1 rg 500 0 100 100 re f\n";  // a blue corner at the stored bottom right
        page.cropBox = c.crop;
        page.rotate = c.rotate;
        const Input input{c.name,
                          share(fixtures::pdf({page})),
                          DocumentKind::Pdf,
                          SheetFill::FormXObject,
                          {c.shown}};
        const QSizeF qt = qtPagePoints(*input.bytes);
        EXPECT_NEAR(qt.width(), c.shown.width(), 1e-3);
        EXPECT_NEAR(qt.height(), c.shown.height(), 1e-3);
        for (const SheetLayout& layout :
             {presetLayout(SheetPreset::Dual), presetLayout(SheetPreset::Quad)}) {
            const SheetFrame frame = sheetFrame(layout);
            auto built = buildSheetDocument(requestOf(layout, false, {{&input, 0}}));
            ASSERT_TRUE(built) << built.error();
            const PlacedSheetPage& placed = built.value().placed[0][0];
            EXPECT_EQ(placed.fill, SheetFill::FormXObject);
            expectFitted(placed, c.shown, frame.cells[0], frame);
            const auto sheets = drawSheets(built.value().pdf);
            ASSERT_EQ(sheets.size(), 1u);
            EXPECT_LT(
                mismatchWithPage(sheets[0], placed, pageHeightOf(frame), pageImage({&input, 0})),
                0.03);
            EXPECT_LT(inkOutsidePage(sheets[0], frame.cells[0], placed, pageHeightOf(frame)), 0.01);
        }
    }
}

// Offset of the first segment with `marker` in a JPEG's header; -1 when there is none.
qsizetype jpegSegment(const QByteArray& jpeg, unsigned char marker) {
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto found = static_cast<unsigned char>(jpeg[at + 1]);
        if (found == marker) return at;
        if (found == 0xDA) break;
        at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                   static_cast<unsigned char>(jpeg[at + 3]));
    }
    return -1;
}

TEST(SheetDocument, PutsJpegBytesInUnchangedOnlyWhenEveryReaderTakesThemAlike) {
    const QImage picture = marked({120, 80}, QColor(0, 0, 160));
    const QByteArray baseline = encoded(picture, "jpeg");
    ASSERT_GE(jpegSegment(baseline, 0xC0), 0);
    // Frame header: FF C0, length, precision, height, width, count, then per component its id,
    // sampling and table.
    const qsizetype frame = jpegSegment(baseline, 0xC0);
    const auto patched = [&](std::vector<std::pair<int, char>> changes) {
        QByteArray bytes = baseline;
        for (const auto& [offset, value] : changes) bytes[frame + offset] = value;
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray bytes;
        bool passedThrough;
    } cases[] = {
        {"baseline", baseline, true},
        {"progressive", encoded(picture, "jpeg", true), true},
        {"grey", encoded(picture.convertToFormat(QImage::Format_Grayscale8), "jpeg"), true},
        {"EXIF orientation 8", fixtures::jpegWithOrientation(picture, 8), true},
        {"12-bit samples", patched({{4, 12}}), false},
        {"arithmetic coding", patched({{1, char(0xC9)}}), false},
        {"components named R, G, B", patched({{10, 'R'}, {13, 'G'}, {16, 'B'}}), false},
        {"no frame before the scan",
         baseline.left(frame) + baseline.mid(jpegSegment(baseline, 0xC4)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray& bytes = c.bytes;
        const Input input{c.name, share(bytes), DocumentKind::Image, SheetFill::Jpeg, {}};
        auto built =
            buildSheetDocument(requestOf(presetLayout(SheetPreset::Dual), false, {{&input, 0}}));
        ASSERT_TRUE(built) << built.error();
        const SheetFill fill = built.value().placed[0][0].fill;
        EXPECT_EQ(fill == SheetFill::Jpeg, c.passedThrough) << static_cast<int>(fill);
        EXPECT_EQ(built.value().pdf.contains(bytes), c.passedThrough);
    }
}

TEST(SheetDocument, TakesAPlainPngsCompressedPixelsOverAsTheyAre) {
    QImage noise(300, 200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random.generate());
    }
    const QByteArray png = encoded(noise, "png");
    const qsizetype idat = png.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    const Input input{"noise", share(png), DocumentKind::Image, SheetFill::LosslessImage, {}};
    auto built =
        buildSheetDocument(requestOf(presetLayout(SheetPreset::Dual), false, {{&input, 0}}));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built.value().placed[0][0].fill, SheetFill::LosslessImage);
    EXPECT_TRUE(built.value().pdf.contains(png.mid(idat + 4, 4096)));
    EXPECT_LT(built.value().pdf.size(), png.size() + 4096);
}

TEST(SheetDocument, LeavesTheSlotOfAPageNothingCanReadBlankAndSaysWhy) {
    const Input good = inputs()[1];
    const struct {
        const char* name;
        Bytes bytes;
        DocumentKind kind;
        int page;
        const char* why;
    } cases[] = {
        {"file gone", nullptr, DocumentKind::Pdf, 0, "文件已无法读取"},
        {"not a PDF", share("%PDF-1.4 nothing else"), DocumentKind::Pdf, 0, "PDF文件已损坏"},
        {"locked PDF", share(fixtures::pdf({{{200, 100}}}, "user", "owner")), DocumentKind::Pdf, 0,
         "PDF文件已加密"},
        {"page beyond the last", good.bytes, DocumentKind::Pdf, 1, "页面不存在"},
        {"not a picture", share("\xFF\xD8\xFF\xE0 not really"), DocumentKind::Image, 0,
         "图片解码失败"},
        {"empty file", share(QByteArray()), DocumentKind::Image, 0, "文件内容为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetRequest request;
        request.pages = {{c.bytes, c.kind, c.page}, {good.bytes, good.kind, 0}};
        auto built = buildSheetDocument(request);
        ASSERT_TRUE(built) << built.error();
        const SheetDocument& document = built.value();
        ASSERT_EQ(document.placed.size(), 1u);
        ASSERT_EQ(document.placed[0].size(), 2u);
        EXPECT_EQ(document.placed[0][0].fill, SheetFill::Blank);
        EXPECT_EQ(document.placed[0][1].fill, SheetFill::FormXObject);
        ASSERT_EQ(document.unplaced.size(), 1u);
        EXPECT_EQ(document.unplaced[0].position, 0u);
        EXPECT_NE(document.unplaced[0].reason.find(c.why), std::string::npos)
            << document.unplaced[0].reason;
    }
}

TEST(SheetDocument, AnEmptyRequestGivesNoSheets) {
    for (const SheetLayout& layout :
         {presetLayout(SheetPreset::Single), presetLayout(SheetPreset::Dual),
          presetLayout(SheetPreset::Quad)}) {
        auto built = buildSheetDocument(requestOf(layout, true, {}));
        ASSERT_TRUE(built) << built.error();
        EXPECT_TRUE(built.value().pdf.isEmpty());
        EXPECT_TRUE(built.value().landscape.empty());
        EXPECT_TRUE(built.value().placed.empty());
    }
}

// A PDF page showing a picture of noise, which no compression makes smaller.
QByteArray noisePdf(int seed) {
    QImage noise(240, 240, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random.generate());
    }
    return fixtures::pdf({{{300, 300}, {{noise, QRectF(0, 0, 300, 300)}}}});
}

// Three pages showing the one picture of a one-page PDF.
QByteArray threePagesOf(const QByteArray& pdf) {
    QPDF document;
    document.processMemoryFile("one.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
    QPDFPageDocumentHelper pages(document);
    QPDFObjectHandle first = pages.getAllPages().front().getObjectHandle();
    for (int i = 0; i < 2; ++i) {
        pages.addPage(QPDFPageObjectHelper(document.makeIndirectObject(first.shallowCopy())),
                      false);
    }
    QPDFWriter writer(document);
    return fixtures::written(writer);
}

TEST(SheetDocument, StoresWhatSeveralPagesShareOnce) {
    const QByteArray one = noisePdf(1);
    const Input sameFile{"one file", share(one), DocumentKind::Pdf, SheetFill::FormXObject, {}};
    const Input threePages{
        "three pages", share(threePagesOf(one)), DocumentKind::Pdf, SheetFill::FormXObject, {}};
    // On one sheet, or each page on a sheet of its own (each sheet built apart, then joined).
    const struct {
        const char* name;
        SheetPreset layout;
        std::vector<PageRef> pages;
        qsizetype inputSize;
    } cases[] = {
        {"one file four times",
         SheetPreset::Quad,
         {{&sameFile, 0}, {&sameFile, 0}, {&sameFile, 0}, {&sameFile, 0}},
         sameFile.bytes->size()},
        {"three pages sharing a picture",
         SheetPreset::Quad,
         {{&threePages, 0}, {&threePages, 1}, {&threePages, 2}},
         threePages.bytes->size()},
        {"one file on four sheets",
         SheetPreset::Single,
         {{&sameFile, 0}, {&sameFile, 0}, {&sameFile, 0}, {&sameFile, 0}},
         sameFile.bytes->size()},
        {"three pages sharing a picture, a sheet each",
         SheetPreset::Single,
         {{&threePages, 0}, {&threePages, 1}, {&threePages, 2}},
         threePages.bytes->size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = buildSheetDocument(requestOf(presetLayout(c.layout), false, c.pages));
        ASSERT_TRUE(built) << built.error();
        for (const auto& sheet : built.value().placed) {
            for (const PlacedSheetPage& placed : sheet)
                EXPECT_EQ(placed.fill, SheetFill::FormXObject);
        }
        EXPECT_LT(built.value().pdf.size(), c.inputSize + 4096);
    }
}

TEST(SheetDocument, WritesCompressedStreamsIntoObjectStreams) {
    std::vector<PageRef> pages = allPages();
    auto built = buildSheetDocument(requestOf(presetLayout(SheetPreset::Quad), true, pages));
    ASSERT_TRUE(built) << built.error();
    const QByteArray& pdf = built.value().pdf;
    EXPECT_TRUE(pdf.contains("/ObjStm"));
    QPDF document;
    document.processMemoryFile("sheets.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
    int streams = 0;
    for (QPDFObjectHandle object : document.getAllObjects()) {
        if (!object.isStream()) continue;
        ++streams;
        EXPECT_TRUE(object.getDict().hasKey("/Filter")) << object.getDict().unparse();
    }
    EXPECT_GT(streams, 0);
}

QStringList sampleFiles() {
    return QDir(QStringLiteral(FP_SAMPLES_DIR))
        .entryList({"*.pdf", "*.png", "*.jpg", "*.jpeg"}, QDir::Files, QDir::Name);
}

TEST(SheetDocument, TakesEveryPageOfTheSampleInvoices) {
    const QStringList names = sampleFiles();
    SKIP_WITHOUT_SAMPLES(!names.isEmpty(), FP_SAMPLES_DIR);
    std::vector<SheetSource> sources;
    std::vector<bool> pdfQtOpens;
    size_t unreadable = 0;
    qint64 inputBytes = 0;
    for (const QString& name : names) {
        QFile file(QDir(QStringLiteral(FP_SAMPLES_DIR)).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Bytes bytes = share(file.readAll());
        inputBytes += bytes->size();
        const DocumentKind kind =
            name.endsWith(".pdf", Qt::CaseInsensitive) ? DocumentKind::Pdf : DocumentKind::Image;
        auto document = openInvoiceDocument(*bytes, kind, OpenOptions());
        // A file nothing reads still asks for its first page.
        const int pages = document ? document.value()->pageCount() : 1;
        if (!document) ++unreadable;
        for (int page = 0; page < pages; ++page) {
            sources.push_back({bytes, kind, page});
            pdfQtOpens.push_back(kind == DocumentKind::Pdf && document);
        }
    }
    for (const SheetLayout& layout :
         {presetLayout(SheetPreset::Single), presetLayout(SheetPreset::Dual),
          presetLayout(SheetPreset::Quad)}) {
        SCOPED_TRACE(layout.rows * 10 + layout.columns);
        SheetRequest request;
        request.layout = layout;
        request.pages = sources;
        auto built = buildSheetDocument(request);
        ASSERT_TRUE(built) << built.error();
        const SheetDocument& document = built.value();
        EXPECT_EQ(document.unplaced.size(), unreadable);
        const size_t perSheet = sheetFrame(layout).cells.size();
        ASSERT_EQ(document.placed.size(), (sources.size() + perSheet - 1) / perSheet);
        for (size_t i = 0; i < sources.size(); ++i) {
            const PlacedSheetPage& placed = document.placed[i / perSheet][i % perSheet];
            if (pdfQtOpens[i]) {
                EXPECT_EQ(placed.fill, SheetFill::FormXObject) << i;
            }
        }
        EXPECT_LE(document.pdf.size(), inputBytes * 12 / 10 + 50 * 1024);
        auto renderer = SheetRenderer::open(document.pdf);
        ASSERT_TRUE(renderer) << renderer.error();
        EXPECT_EQ(static_cast<size_t>(renderer.value()->pageCount()), document.placed.size());
    }
}

// Share of strongly red pixels (seals) in a region of an image.
double sealShare(const QImage& drawn, const QRect& region) {
    const QImage image = drawn.convertToFormat(QImage::Format_RGB32);
    const QRect area = region.intersected(image.rect());
    if (area.isEmpty()) return 0;
    qint64 red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qRed(row[x]) > 180 && qGreen(row[x]) < 110 && qBlue(row[x]) < 110) ++red;
        }
    }
    return double(red) / (qint64(area.width()) * area.height());
}

// Every seal a sample shows, annotations and signature widgets included, shows on its sheet.
TEST(SheetDocument, KeepsTheSealsOfTheSampleInvoices) {
    const QStringList names = sampleFiles();
    SKIP_WITHOUT_SAMPLES(!names.isEmpty(), FP_SAMPLES_DIR);
    int sealed = 0;
    for (const QString& name : names) {
        if (!name.endsWith(".pdf", Qt::CaseInsensitive)) continue;
        SCOPED_TRACE(name.toStdString());
        QFile file(QDir(QStringLiteral(FP_SAMPLES_DIR)).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Bytes bytes = share(file.readAll());
        OpenOptions options;
        options.pdfScale = 1.5;
        auto source = openInvoiceDocument(*bytes, DocumentKind::Pdf, options);
        if (!source || source.value()->pageCount() == 0) continue;
        const QSize size = source.value()->pageImageSize(0);
        auto page = source.value()->render(0, QRect(QPoint(0, 0), size));
        ASSERT_TRUE(page) << page.error();
        const double before = sealShare(page.value(), page.value().rect());
        if (before < 0.001) continue;
        ++sealed;

        SheetRequest request;
        request.layout = presetLayout(SheetPreset::Single);
        request.pages = {{bytes, DocumentKind::Pdf, 0}};
        auto built = buildSheetDocument(request);
        ASSERT_TRUE(built) << built.error();
        auto renderer = SheetRenderer::open(built.value().pdf);
        ASSERT_TRUE(renderer) << renderer.error();
        constexpr double pixelsPerPoint = 2;
        const QSizeF paper = renderer.value()->pagePoints(0);
        auto sheet = renderer.value()->render(0, (paper * pixelsPerPoint).toSize());
        ASSERT_TRUE(sheet) << sheet.error();
        const PlacedSheetPage& placed = built.value().placed[0][0];
        const QRect box(qRound(placed.x * pixelsPerPoint),
                        qRound((paper.height() - placed.y - placed.height) * pixelsPerPoint),
                        qRound(placed.width * pixelsPerPoint),
                        qRound(placed.height * pixelsPerPoint));
        EXPECT_GT(sealShare(sheet.value(), box), before * 0.8) << "before " << before;
    }
    EXPECT_GT(sealed, 3) << "the samples carry seals";
}

// ---- Pictures turned by EXIF, CMYK pictures, seals by their flags ----

// The picture as it must be seen: four quarters of four colours, so that any turn or mirror
// moves a colour to another quarter. The quarters meet a little off the middle, between the
// points mismatchWithPage samples.
QImage quarters(QSize size) {
    QImage image = solid(size, QColor(240, 240, 240));
    QPainter painter(&image);
    const int w = size.width() * 39 / 80;
    const int h = size.height() * 39 / 80;
    painter.fillRect(QRect(0, 0, w, h), QColor(220, 30, 30));
    painter.fillRect(QRect(w, 0, size.width() - w, h), QColor(30, 160, 30));
    painter.fillRect(QRect(0, h, w, size.height() - h), QColor(30, 30, 220));
    return image;
}

// The pixels a camera stores for `upright` under EXIF orientation `orientation`: where each
// stored row and column are to be shown, by the tag's definition (1: row 0 at the top, column
// 0 at the left; 2: column 0 at the right; 3: row 0 at the bottom, column 0 at the right;
// 4: row 0 at the bottom; 5: row 0 at the left, column 0 at the top; 6: row 0 at the right,
// column 0 at the top; 7: row 0 at the right, column 0 at the bottom; 8: row 0 at the left,
// column 0 at the bottom).
QImage storedFor(const QImage& upright, int orientation) {
    const int w = upright.width();
    const int h = upright.height();
    const bool sideways = orientation >= 5;
    QImage stored(sideways ? QSize(h, w) : QSize(w, h), QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y) {
        for (int x = 0; x < stored.width(); ++x) {
            QPoint shown;
            switch (orientation) {
                case 2:
                    shown = {w - 1 - x, y};
                    break;
                case 3:
                    shown = {w - 1 - x, h - 1 - y};
                    break;
                case 4:
                    shown = {x, h - 1 - y};
                    break;
                case 5:
                    shown = {y, x};
                    break;
                case 6:
                    shown = {w - 1 - y, x};
                    break;
                case 7:
                    shown = {w - 1 - y, h - 1 - x};
                    break;
                case 8:
                    shown = {y, h - 1 - x};
                    break;
                default:
                    shown = {x, y};
                    break;
            }
            stored.setPixel(x, y, upright.pixel(shown));
        }
    }
    return stored;
}

TEST(SheetDocument, PlacesJpegsUprightAndUnmirroredWhateverTheirExifOrientation) {
    const QImage upright = quarters({300, 200});
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const Input input{
            "JPEG",
            share(fixtures::jpegWithOrientation(storedFor(upright, orientation), orientation)),
            DocumentKind::Image,
            SheetFill::Jpeg,
            {}};
        for (const SheetLayout& layout :
             {presetLayout(SheetPreset::Single), presetLayout(SheetPreset::Dual)}) {
            const SheetFrame frame = sheetFrame(layout);
            auto built = buildSheetDocument(requestOf(layout, false, {{&input, 0}}));
            ASSERT_TRUE(built) << built.error();
            const PlacedSheetPage& placed = built.value().placed[0][0];
            EXPECT_EQ(placed.fill, SheetFill::Jpeg);
            expectFitted(placed, upright.size(), frame.cells[0], frame);
            const auto sheets = drawSheets(built.value().pdf);
            ASSERT_EQ(sheets.size(), 1u);
            EXPECT_LT(mismatchWithPage(sheets[0], placed, pageHeightOf(frame), upright), 0.03);
        }
    }
}

// A CMYK JPEG as Adobe's programs write it (an Adobe marker, inks stored inverted: 255 is no
// ink), made by libjpeg, which writes that marker for CMYK.
QByteArray adobeCmykJpeg(QSize size, const std::array<unsigned char, 4>& corner,
                         const std::array<unsigned char, 4>& rest) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(size.width());
    info.image_height = static_cast<JDIMENSION>(size.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(size.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const bool top = info.next_scanline < info.image_height / 2;
        for (int x = 0; x < size.width(); ++x) {
            const auto& ink = top && x < size.width() / 2 ? corner : rest;
            std::copy(ink.begin(), ink.end(), row.begin() + x * 4);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
    free(out);
    return bytes;
}

TEST(SheetDocument, PlacesAnAdobeCmykJpegInTheColoursItShows) {
    // Full magenta and yellow, no cyan and no black, stored inverted: red; no ink: white.
    const QByteArray jpeg = adobeCmykJpeg({240, 160}, {255, 0, 0, 255}, {255, 255, 255, 255});
    ASSERT_GE(jpegSegment(jpeg, 0xEE), 0) << "libjpeg wrote no Adobe marker";
    const Input input{"CMYK JPEG", share(jpeg), DocumentKind::Image, SheetFill::Jpeg, {}};
    const QImage expected = marked({240, 160}, QColor(255, 0, 0));
    // Qt shows the picture so too, in the queue.
    EXPECT_LT(colourDistance(pageImage({&input, 0}).pixel(60, 40), qRgb(255, 0, 0)), 40);
    EXPECT_LT(colourDistance(pageImage({&input, 0}).pixel(180, 120), qRgb(255, 255, 255)), 40);
    const SheetFrame frame = sheetFrame(presetLayout(SheetPreset::Dual));
    auto built =
        buildSheetDocument(requestOf(presetLayout(SheetPreset::Dual), false, {{&input, 0}}));
    ASSERT_TRUE(built) << built.error();
    const PlacedSheetPage& placed = built.value().placed[0][0];
    EXPECT_EQ(placed.fill, SheetFill::Jpeg);
    EXPECT_TRUE(built.value().pdf.contains(jpeg));
    const auto sheets = drawSheets(built.value().pdf);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_LT(mismatchWithPage(sheets[0], placed, pageHeightOf(frame), expected), 0.03);
}

// Where a rectangle of the stored page (top-left-based points) shows on the page turned by
// /Rotate, as fractions of the shown page.
QRectF shownArea(const QRectF& stored, QSizeF page, int rotate) {
    const double w = page.width();
    const double h = page.height();
    QTransform turn;  // stored (x, y) to shown, y downwards
    switch ((rotate / 90 % 4 + 4) % 4) {
        case 1:
            turn = QTransform(0, 1, -1, 0, h, 0);
            break;
        case 2:
            turn = QTransform(-1, 0, 0, -1, w, h);
            break;
        case 3:
            turn = QTransform(0, -1, 1, 0, 0, w);
            break;
        default:
            break;
    }
    const bool sideways = rotate % 180 != 0;
    const QRectF shown = turn.mapRect(stored);
    const double sw = sideways ? h : w;
    const double sh = sideways ? w : h;
    return {shown.x() / sw, shown.y() / sh, shown.width() / sw, shown.height() / sh};
}

// Red among an area (fractions) of a picture of the page.
double redShareOfImage(const QImage& page, const QRectF& area) {
    int samples = 0;
    int red = 0;
    for (int row = 1; row < 10; ++row) {
        for (int column = 1; column < 10; ++column) {
            const QPointF at((area.x() + area.width() * column / 10.0) * page.width(),
                             (area.y() + area.height() * row / 10.0) * page.height());
            const QRgb pixel = pixelAt(page, at);
            ++samples;
            if (qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60) ++red;
        }
    }
    return double(red) / samples;
}

// A seal as the queue's page image shows it and as its sheet shows it, at `area` of the shown
// page: red there (true) or none at all (false).
struct SealSeen {
    bool onPageImage;
    bool onSheet;
};

SealSeen sealSeen(const char* subtype, int flags, int rotate) {
    const QSizeF points(595, 842);
    const QRectF seal(380, 600, 150, 150);
    fixtures::PdfPage page = markedPage(points, QColor(128, 128, 128));
    page.rotate = rotate;
    page.annotations = {{subtype, seal, flags}};
    const Input input{
        subtype, share(fixtures::pdf({page})), DocumentKind::Pdf, SheetFill::FormXObject, {}};
    const QRectF area = shownArea(seal, points, rotate);
    SealSeen seen{redShareOfImage(pageImage({&input, 0}), area) > 0.95, false};
    const SheetFrame frame = sheetFrame(presetLayout(SheetPreset::Dual));
    auto built =
        buildSheetDocument(requestOf(presetLayout(SheetPreset::Dual), false, {{&input, 0}}));
    EXPECT_TRUE(built) << built.error();
    if (!built) return seen;
    const PlacedSheetPage& placed = built.value().placed[0][0];
    EXPECT_EQ(placed.fill, SheetFill::FormXObject);
    const auto sheets = drawSheets(built.value().pdf);
    EXPECT_EQ(sheets.size(), 1u);
    if (sheets.empty()) return seen;
    const double red = redShare(sheets[0], placed, pageHeightOf(frame), area);
    EXPECT_TRUE(red > 0.95 || red == 0) << red << ": part of the seal";
    seen.onSheet = red > 0.95;
    return seen;
}

// A seal goes to paper as the page shows it in the queue: by its annotation flags (1 invisible,
// 2 hidden, 4 print, 32 no view), on pages turned by /Rotate too.
TEST(SheetDocument, KeepsSealsByTheirFlagsAsThePageShowsThemAlsoOnTurnedPages) {
    const struct {
        const char* subtype;
        const char* name;
        int flags;
        bool shown;
    } cases[] = {
        {"/Widget", "printable", 4, true},
        {"/Stamp", "printable", 4, true},
        {"/Widget", "no flags", 0, true},
        {"/Stamp", "no flags", 0, true},
        {"/Widget", "hidden", 2 | 4, false},
        {"/Stamp", "hidden", 2 | 4, false},
        {"/Widget", "no view", 32 | 4, false},
        {"/Stamp", "no view", 32 | 4, false},
        {"/Widget", "no view, not printable", 32, false},
        // Invisible concerns only types a reader does not know; widgets and stamps show.
        {"/Widget", "invisible", 1 | 4, true},
    };
    for (const auto& c : cases) {
        for (const int rotate : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::string(c.subtype) + ", " + c.name + ", /Rotate " +
                         std::to_string(rotate));
            const SealSeen seen = sealSeen(c.subtype, c.flags, rotate);
            EXPECT_EQ(seen.onPageImage, c.shown) << "the queue's page image";
            EXPECT_EQ(seen.onSheet, c.shown) << "the sheet";
        }
    }
}

// The invisible flag is meant for annotation types a reader does not know: a stamp marked so
// shows on the queue's page image, and so on the sheet.
TEST(SheetDocument, KeepsAnInvisibleMarkedStampAsThePageShowsIt) {
    const SealSeen seen = sealSeen("/Stamp", 1 | 4, 0);
    EXPECT_TRUE(seen.onPageImage);
    EXPECT_EQ(seen.onSheet, seen.onPageImage);
}

}  // namespace
