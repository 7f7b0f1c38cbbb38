#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <future>
#include <iterator>
#include <qpdf/QPDF.hh>

#include "engine/kinds/document_kind.h"
#include "engine/kinds/ofd/ofd_document.h"
#include "engine/kinds/ofd/ofd_images.h"
#include "engine/kinds/ofd/ofd_package.h"
#include "engine/kinds/ofd/ofd_seal.h"
#include "engine/kinds/ofd/ofd_to_pdf.h"
#include "engine/recognition/invoice_reading.h"
#include "engine/recognition/qr_scan.h"
#include "engine/sheets/sheet_document.h"
#include "engine/sheets/sheet_render.h"
#include "engine/stated/stated_fields.h"
#include "engine_fixtures.h"
#include "shared_samples.h"

using namespace fp::engine;

namespace {

QByteArray sample(const QString& name) {
    QFile file(QDir(QStringLiteral(FP_OFD_SAMPLES_DIR)).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool haveSamples() {
    return QDir(QStringLiteral(FP_OFD_SAMPLES_DIR)).exists("converter-1.ofd");
}

// Seal red; the brown-red of invoice titles (156 82 35) is not.
bool isSealRed(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The share of seal-red pixels in `box` of `image`.
double redShare(const QImage& image, const QRect& box) {
    const QRect area = box.intersected(image.rect());
    if (area.isEmpty()) return 0;
    qint64 red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) red += isSealRed(image.pixel(x, y));
    }
    return double(red) / (qint64(area.width()) * area.height());
}

// The bounds of the seal-red pixels in `region` of `image`.
QRect redBounds(const QImage& image, const QRect& region) {
    const QRect area = region.intersected(image.rect());
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isSealRed(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

TEST(OfdSamples, TheInvoicesAreReadFromTheirCodesAndWhatTheyStateFillsTheRest) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    const struct {
        const char* name;
        const char* qrText;
        const char* number;
        InvoiceParties parties;
        double withoutTax;
        double tax;
    } cases[] = {
        {"converter-1.ofd",
         "01,10,033002000211,83089647,510.68,20200723,16197833567414507415,0941,",
         "83089647",
         {{"兰溪市悦济舫餐厅", "92330781MA2EDMFU50"},
          {"江苏京利华新材料有限公司", "91320115MA202UKD7X"}},
         510.68,
         15.32},
        {"converter-999.ofd",
         "01,10,050001700111,12235358,10000.00,20200805,16630282980991510014,7257",
         "12235358",
         {{"财天下科技有限公司", "91500102563638729E"}, {"个人", ""}},
         10000.00,
         600.00},
        {"converter-draw_param_ref.ofd",
         "01,10,011002680026,71500013,9709.00,20200220,03272875819686271285,1818,",
         "71500013",
         {{"ukey测试", "91110101202001201"}, {"百望股份有限公司", "91110108339805094M"}},
         9709.00,
         291.00},
        // Fully digital: the code carries the total with tax, 4197.17 + 251.83; the names only
        // as text objects its custom tags point at.
        {"converter-20240531141733.ofd",
         "01,31,,24112000000048542163,4449.00,20240528,,B2B6",
         "24112000000048542163",
         {{"北京互联三六五科技有限公司", "91110108690017781B"},
          {"海南麒麟云服科技有限公司", "91460300MAA92DJN95"}},
         4197.17,
         251.83},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawn = drawOfdAsPdf(sample(c.name), OpenOptions());
        ASSERT_TRUE(drawn) << drawn.error();
        InvoiceReading reading = readInvoice(drawn.value().pdf, DocumentKind::Pdf, OpenOptions());
        EXPECT_EQ(reading.previewError, "");
        ASSERT_TRUE(reading.recognized) << reading.consoleDetail;
        EXPECT_EQ(reading.fields.qrText, c.qrText);
        EXPECT_EQ(reading.fields.number, c.number);
        applyStatedFields(drawn.value().statedFields, reading);
        for (const auto& statement : reading.statements) {
            if (statement.field == "发票号码") {
                EXPECT_EQ(statement.value, c.number);
            }
        }
        EXPECT_EQ(reading.parties.seller.name, c.parties.seller.name);
        EXPECT_EQ(reading.parties.seller.taxId, c.parties.seller.taxId);
        EXPECT_EQ(reading.parties.buyer.name, c.parties.buyer.name);
        EXPECT_EQ(reading.parties.buyer.taxId, c.parties.buyer.taxId);
        EXPECT_EQ(reading.amountWithoutTax, c.withoutTax);
        EXPECT_EQ(reading.taxAmount, c.tax);
    }
    // What the classic invoice states beside its drawing agrees with its code.
    auto package = ofd::loadPackage(sample("converter-1.ofd"));
    ASSERT_TRUE(package);
    EXPECT_EQ(package.value().invoiceData.at("发票号码"), "83089647");
    EXPECT_EQ(package.value().invoiceData.at("original_invoice 发票号码"), "83089647");
    EXPECT_EQ(package.value().invoiceData.at("original_invoice 发票代码"), "033002000211");
}

TEST(OfdSamples, EverySampleIsDrawnAndEveryPageMeasured) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    const QStringList names = QDir(QStringLiteral(FP_OFD_SAMPLES_DIR)).entryList({"*.ofd"});
    EXPECT_EQ(names.size(), 25);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = sample(name);
        auto kind = documentKindOf(bytes, "renamed.pdf");
        ASSERT_TRUE(kind) << kind.error();
        EXPECT_EQ(kind.value(), DocumentKind::Ofd);
        auto package = ofd::loadPackage(bytes);
        ASSERT_TRUE(package) << package.error();
        OpenOptions options;
        options.pdfScale = 1;
        auto document = openInvoiceDocument(bytes, DocumentKind::Ofd, options);
        ASSERT_TRUE(document) << document.error();
        ASSERT_EQ(document.value()->pageCount(), static_cast<int>(package.value().pages.size()));
        // Each page at its physical size.
        const QRectF box = package.value().pages.front().box;
        const QSize size = document.value()->pageImageSize(0);
        EXPECT_NEAR(size.width(), box.width() * 72 / 25.4, 1.5);
        EXPECT_NEAR(size.height(), box.height() * 72 / 25.4, 1.5);
    }
}

// Where each sample's signature puts its seal, and how the page looks there.
TEST(OfdSamples, SealsShowWhereTheSignaturesPutThemScaledToTheirBoxes) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    const char* names[] = {"converter-1.ofd",
                           "converter-999.ofd",
                           "converter-draw_param_ref.ofd",
                           "converter-SignScaleError.ofd",
                           "converter-V4RideRight.ofd",
                           "reader-SESV4SignDoc.ofd"};
    constexpr double pixelsPerMm = 4;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QByteArray bytes = sample(name);
        auto package = ofd::loadPackage(bytes);
        ASSERT_TRUE(package) << package.error();
        ASSERT_FALSE(package.value().stamps.empty());
        OpenOptions options;
        options.pdfScale = pixelsPerMm * 25.4 / 72;
        auto document = openInvoiceDocument(bytes, DocumentKind::Ofd, options);
        ASSERT_TRUE(document) << document.error();
        // Every stamp: a seal across the pages' edge shows a different strip on each page.
        for (const ofd::Stamp& stamp : package.value().stamps) {
            SCOPED_TRACE(stamp.pageId.toStdString());
            int page = 0;
            while (package.value().pages[static_cast<size_t>(page)].id != stamp.pageId) ++page;
            const QRectF pageBox = package.value().pages[static_cast<size_t>(page)].box;
            const QSize size = document.value()->pageImageSize(page);
            auto image = document.value()->render(page, QRect(QPoint(0, 0), size));
            ASSERT_TRUE(image) << image.error();
            const QRectF box = stamp.shown.intersected(pageBox).translated(-pageBox.topLeft());
            const QRect inPixels(qRound(box.x() * pixelsPerMm), qRound(box.y() * pixelsPerMm),
                                 qRound(box.width() * pixelsPerMm),
                                 qRound(box.height() * pixelsPerMm));
            EXPECT_GT(redShare(image.value(), inPixels), 0.03);
            // The seal's red, looked for well around the box, lies within it (a millimetre
            // given) and spans most of it: scaled to the box, neither beyond it nor shrunk.
            const QRect red = redBounds(image.value(), inPixels.adjusted(-60, -60, 60, 60));
            const QRect allowed = inPixels.adjusted(-4, -4, 4, 4);
            EXPECT_TRUE(allowed.contains(red))
                << red.x() << "," << red.y() << " " << red.width() << "x" << red.height() << " in "
                << inPixels.x() << "," << inPixels.y() << " " << inPixels.width() << "x"
                << inPixels.height();
            EXPECT_GT(red.width(), inPixels.width() * 0.6);
        }
    }
}

// A seal across the right edge of five pages (riding seal): its Signature.xml puts the 40 mm
// seal 8 mm further left on each page and clips it 8 mm further right, so every page shows
// the strip 202–210 mm across, 40–80 mm down, and a different part of the seal in it.
TEST(OfdSamples, ARidingSealShowsTheStripItsSignatureGivesOnEachPage) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    constexpr double pixelsPerMm = 4;
    OpenOptions options;
    options.pdfScale = pixelsPerMm * 25.4 / 72;
    auto document =
        openInvoiceDocument(sample("converter-V4RideRight.ofd"), DocumentKind::Ofd, options);
    ASSERT_TRUE(document) << document.error();
    ASSERT_EQ(document.value()->pageCount(), 5);
    const QRect strip(qRound(202 * pixelsPerMm), qRound(40 * pixelsPerMm), qRound(8 * pixelsPerMm),
                      qRound(40 * pixelsPerMm));
    std::vector<QImage> strips;
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        const QSize size = document.value()->pageImageSize(page);
        auto image = document.value()->render(page, QRect(QPoint(0, 0), size));
        ASSERT_TRUE(image) << image.error();
        // Looked for a whole seal's width around the strip: the text of the page lies further.
        const QRect red = redBounds(image.value(), strip.adjusted(-160, -60, 60, 60));
        EXPECT_TRUE(strip.adjusted(-4, -4, 4, 4).contains(red))
            << red.x() << "," << red.y() << " " << red.width() << "x" << red.height();
        EXPECT_GT(red.width(), strip.width() * 0.6);
        strips.push_back(image.value().copy(strip));
    }
    for (int page = 1; page < 5; ++page) {
        EXPECT_NE(strips[page], strips[page - 1]) << "pages " << page - 1 << " and " << page;
    }
}

// The intake draws files on several workers at once: each drawing registers and drops its own
// fonts, and none disturbs another.
TEST(OfdSamples, SeveralThreadsDrawAtOnce) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    const std::pair<const char*, const char*> invoices[] = {
        {"converter-1.ofd", "83089647"},
        {"converter-999.ofd", "12235358"},
        {"converter-draw_param_ref.ofd", "71500013"},
        {"converter-ano.ofd", ""},
    };
    std::vector<std::future<std::string>> runs;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, number] : invoices) {
            const QByteArray bytes = sample(name);
            runs.push_back(std::async(std::launch::async, [bytes]() {
                const InvoiceReading reading = readInvoice(bytes, DocumentKind::Ofd, OpenOptions());
                return reading.previewError.empty() ? reading.fields.number : reading.previewError;
            }));
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].get(), invoices[i % std::size(invoices)].second) << i;
    }
}

// In the merged PDF an OFD invoice stays vector: its text is text (search and copy find the
// right characters, no radicals in place of 月) and its seal is there.
TEST(OfdSamples, TheMergedPdfKeepsTheInvoiceSearchableAndSealed) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "no pdftotext";
    const struct {
        const char* name;
        std::vector<const char*> texts;
    } cases[] = {
        {"converter-1.ofd", {"83089647", "2020年07月23日", "033002000211"}},
        {"converter-999.ofd", {"12235358"}},
        {"converter-20240531141733.ofd", {"24112000000048542163", "2024年05月28日"}},
        {"converter-testImageNotFound.ofd", {"中华人民共和国", "延长勘查工作时间"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawnPdf =
            documentKindInfo(DocumentKind::Ofd).drawAsPdf(sample(c.name), OpenOptions());
        ASSERT_TRUE(drawnPdf) << drawnPdf.error();
        SheetRequest request;
        request.layout = presetLayout(SheetPreset::Single);
        request.pages = {
            {std::make_shared<const QByteArray>(drawnPdf.value().pdf), DocumentKind::Pdf, 0}};
        auto built = buildSheetDocument(request);
        ASSERT_TRUE(built) << built.error();
        EXPECT_EQ(built.value().placed[0][0].fill, SheetFill::FormXObject);
        const QString text = fixtures::pdfText(built.value().pdf);
        for (const char* want : c.texts) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n"
                                                                << text.toStdString();
        }
        for (char32_t radical = 0x2E80; radical <= 0x2FDF; ++radical) {
            ASSERT_FALSE(text.contains(QString::fromUcs4(&radical, 1))) << "radical in the text";
        }
        if (std::string(c.name) == "converter-1.ofd") {
            auto renderer = SheetRenderer::open(built.value().pdf);
            ASSERT_TRUE(renderer) << renderer.error();
            auto sheet =
                renderer.value()->render(0, (renderer.value()->pagePoints(0) * 2).toSize());
            ASSERT_TRUE(sheet) << sheet.error();
            EXPECT_GT(redShare(sheet.value(), sheet.value().rect()), 0.001);
        }
    }
}

// JBIG2 marks black with 1: the decoded code is dark on light, its finder patterns dark in
// three corners (a light-on-dark reading would still be found by the scan, so the colours are
// pinned here).
TEST(OfdSamples, Jbig2CodesDecodeDarkOnLight) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    auto package = ofd::loadPackage(sample("converter-1.ofd"));
    ASSERT_TRUE(package);
    const auto bytes = package.value().archive->read("Doc_0/Res/image_78.jb2");
    ASSERT_TRUE(bytes);
    const QImage code = ofd::decodeJbig2(*bytes);
    ASSERT_FALSE(code.isNull());
    const int w = code.width() - 1, h = code.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h)}) {
        EXPECT_EQ(qGray(code.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    QImage framed(code.width() + 40, code.height() + 40, QImage::Format_Grayscale8);
    framed.fill(255);
    QPainter(&framed).drawImage(20, 20, code);
    EXPECT_EQ(readQrText(framed).value_or(""),
              "01,10,033002000211,83089647,510.68,20200723,16197833567414507415,0941,");
}

// The classic invoice's code is a JBIG2 picture: in the PDF it is drawn into it stays lossless
// (never JPEG) and is still read.
TEST(OfdSamples, TheJbig2CodeStaysLossless) {
    SKIP_WITHOUT_SAMPLES(haveSamples(), FP_OFD_SAMPLES_DIR);
    auto converted = convertOfdToPdf(sample("converter-1.ofd"));
    ASSERT_TRUE(converted) << converted.error();
    QPDF pdf;
    pdf.processMemoryFile("ofd.pdf", converted.value().pdf.constData(),
                          static_cast<size_t>(converted.value().pdf.size()));
    int images = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            continue;
        }
        ++images;
        QPDFObjectHandle filter = object.getDict().getKey("/Filter");
        EXPECT_FALSE(filter.isNameAndEquals("/DCTDecode"));
        EXPECT_FALSE(filter.isArray() && filter.unparse().find("DCT") != std::string::npos);
    }
    EXPECT_EQ(images, 1);
}

}  // namespace
