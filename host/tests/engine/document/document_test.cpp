#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include "engine/document/invoice_document.h"
#include "engine/kinds/document_kind.h"
#include "engine/recognition/invoice_reading.h"
#include "engine_fixtures.h"

using fp::engine::DocumentKind;
using fp::engine::InvoiceDocument;
using fp::engine::openInvoiceDocument;
using fp::engine::OpenOptions;

namespace {

std::unique_ptr<InvoiceDocument> open(const QByteArray& bytes, DocumentKind kind,
                                      OpenOptions options = {}) {
    auto document = openInvoiceDocument(bytes, kind, options);
    EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error());
    return document.ok() ? std::move(document).value() : nullptr;
}

QImage renderWhole(const InvoiceDocument& document, int index = 0) {
    auto drawn = document.render(index, QRect(QPoint(0, 0), document.pageImageSize(index)));
    EXPECT_TRUE(drawn.ok()) << (drawn.ok() ? "" : drawn.error());
    return drawn.ok() ? drawn.value() : QImage();
}

bool isRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

TEST(OpenInvoiceDocument, FailsWithATextForTheUser) {
    const QByteArray page = fixtures::pdf({{{200, 100}, {}}});
    OpenOptions small;
    small.maxPagePixels = 600 * 300 - 1;  // the page is 600 x 300 pixels
    OpenOptions tinyImage;
    tinyImage.maxPagePixels = 99;
    const struct {
        const char* name;
        QByteArray bytes;
        DocumentKind kind;
        OpenOptions options;
        const char* error;
    } cases[] = {
        {"empty PDF file", QByteArray(), DocumentKind::Pdf, {}, "文件内容为空"},
        {"empty image file", QByteArray(), DocumentKind::Image, {}, "文件内容为空"},
        {"garbage as PDF",
         QByteArray("not a pdf at all, just text\n"),
         DocumentKind::Pdf,
         {},
         "PDF文件已损坏或格式不受支持"},
        {"truncated PDF",
         page.left(page.size() / 3),
         DocumentKind::Pdf,
         {},
         "PDF文件已损坏或格式不受支持"},
        {"garbage as image",
         QByteArray("\x89PNG\r\n\x1a\n garbage", 17),
         DocumentKind::Image,
         {},
         "图片解码失败"},
        {"PDF as image", page, DocumentKind::Image, {}, "图片解码失败"},
        {"user password",
         fixtures::pdf({{{200, 100}, {}}}, "secret", "owner"),
         DocumentKind::Pdf,
         {},
         "PDF文件已加密，无法打开"},
        {"page over the pixel limit", page, DocumentKind::Pdf, small, "页面尺寸过大，无法生成预览"},
        {"image over the pixel limit", fixtures::png(QImage(10, 10, QImage::Format_RGB32)),
         DocumentKind::Image, tinyImage, "页面尺寸过大，无法生成预览"},
        {"page too small to draw",
         fixtures::pdf({{{0.2, 100}, {}}}),
         DocumentKind::Pdf,
         {},
         "页面尺寸无效，无法生成预览"},
    };
    for (const auto& c : cases) {
        const auto document = openInvoiceDocument(c.bytes, c.kind, c.options);
        ASSERT_FALSE(document.ok()) << c.name;
        EXPECT_EQ(document.error(), c.error) << c.name;
    }
}

TEST(OpenInvoiceDocument, MeasuresEveryPdfPageAfterItsRotation) {
    const auto document =
        open(fixtures::pdf({{{595.28, 841.89}, {}}, {{420, 595}, {}, 90}, {{200, 100}, {}, 270}}),
             DocumentKind::Pdf);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 3);
    EXPECT_EQ(document->pageImageSize(0), QSize(1785, 2525));
    EXPECT_EQ(document->pageImageSize(1), QSize(1785, 1260));
    EXPECT_EQ(document->pageImageSize(2), QSize(300, 600));
    EXPECT_EQ(document->pageImageSize(3), QSize());

    // Opened with only an owner password, as many issued invoices are.
    const auto restricted = open(fixtures::pdf({{{200, 100}, {}}}, "", "owner"), DocumentKind::Pdf);
    ASSERT_TRUE(restricted);
    EXPECT_EQ(restricted->pageImageSize(0), QSize(600, 300));
}

// A region drawn alone must match the same pixels of the whole page: the scans read regions
// and the page shows whole pages. Bars one point wide cover whole pixels, so any offset or
// scale error shows.
TEST(RenderPdf, RegionsMatchTheWholePage) {
    std::string bars;
    for (int x : {0, 100, 200, 333, 499}) bars += std::to_string(x) + " 0 1 100 re ";
    for (int y : {0, 20, 50, 99}) bars += "0 " + std::to_string(y) + " 500 1 re ";
    bars += "f\n";
    for (int rotate : {0, 90, 180, 270}) {
        fixtures::PdfPage page{{500, 100}};
        page.rotate = rotate;
        page.content = bars;
        const auto document = open(fixtures::pdf({page}), DocumentKind::Pdf);
        ASSERT_TRUE(document);
        const QImage whole = renderWhole(*document);
        ASSERT_EQ(whole.format(), QImage::Format_RGB32);
        const QSize size = document->pageImageSize(0);
        for (const QRect& region : {QRect(0, 0, size.width() * 58 / 100, size.height() / 2),
                                    QRect(size.width() / 3, size.height() / 4, 101, 133),
                                    QRect(size.width() - 50, size.height() - 40, 500, 500)}) {
            auto drawn = document->render(0, region);
            ASSERT_TRUE(drawn.ok()) << rotate;
            const QRect onPage = region.intersected(QRect(QPoint(0, 0), size));
            EXPECT_EQ(drawn.value(), whole.copy(onPage))
                << "rotate " << rotate << ", region at " << region.x() << "," << region.y();
        }
    }
}

TEST(RenderPdf, LaysThePageOnWhiteAndDrawsVisibleAnnotations) {
    const QRectF seal(100, 20, 40, 40);
    const struct {
        const char* name;
        fixtures::Annotation annotation;
        bool drawn;
        std::string ownerPassword = "";
    } cases[] = {
        {"seal in a signature widget", {"/Widget", seal}, true},
        {"stamp annotation", {"/Stamp", seal}, true},
        {"hidden widget", {"/Widget", seal, 2}, false},
        {"seal in a restricted PDF", {"/Widget", seal}, true, "owner"},
    };
    for (const auto& c : cases) {
        fixtures::PdfPage page{{200, 100}, {}};
        page.annotations = {c.annotation};
        const auto document = open(fixtures::pdf({page}, "", c.ownerPassword), DocumentKind::Pdf);
        ASSERT_TRUE(document) << c.name;
        const QImage whole = renderWhole(*document);
        EXPECT_EQ(whole.pixel(10, 10), qRgb(255, 255, 255)) << c.name;
        EXPECT_EQ(isRed(whole.pixel(360, 120)), c.drawn) << c.name;  // the seal's middle
    }
}

TEST(RenderImage, TurnsPhotosByTheirExifOrientation) {
    // Stored landscape: red left half, blue right half. Orientation 6 turns it a quarter
    // clockwise, so the page is portrait with red on top.
    QImage stored(80, 40, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    QPainter(&stored).fillRect(0, 0, 40, 40, Qt::red);
    const auto document = open(fixtures::jpegWithOrientation(stored, 6), DocumentKind::Image);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageImageSize(0), QSize(40, 80));
    const QImage page = renderWhole(*document);
    EXPECT_TRUE(isRed(page.pixel(20, 10)));
    EXPECT_TRUE(qBlue(page.pixel(20, 70)) > 200 && qRed(page.pixel(20, 70)) < 60);
}

TEST(RenderImage, DrawsTransparencyOnWhiteAtThePageImageSize) {
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(50, 0, 50, 50, Qt::black);
    const auto document = open(fixtures::png(image), DocumentKind::Image);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 1);
    ASSERT_EQ(document->pageImageSize(0), QSize(100, 50));
    auto corner = document->render(0, QRect(0, 0, 75, 30));
    ASSERT_TRUE(corner.ok());
    EXPECT_EQ(corner.value().size(), QSize(75, 30));
    EXPECT_EQ(corner.value().format(), QImage::Format_RGB32);
    EXPECT_EQ(corner.value().pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(corner.value().pixel(70, 25), qRgb(0, 0, 0));
    EXPECT_FALSE(document->render(0, QRect(150, 0, 10, 10)).ok());  // off the page
}

}  // namespace
