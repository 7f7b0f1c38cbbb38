#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <set>
#include <string>
#include <vector>

#include "engine/kinds/document_kind.h"
#include "engine/recognition/qr_scan.h"
#include "engine_fixtures.h"
#include "shared_samples.h"

using fp::Result;
using fp::engine::DocumentKind;
using fp::engine::InvoiceDocument;
using fp::engine::openInvoiceDocument;
using fp::engine::OpenOptions;
using fp::engine::QrScan;
using fp::engine::readQrText;
using fp::engine::scanInvoiceQr;
using fp::engine::ScanOptions;
using fp::engine::scanRegionRect;

namespace {

const std::string kA = "01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,";
const std::string kB = "01,32,,24957000000026425783,30.00,20240517,,0DF8";
const std::string kDrawn = "01,31,,26342000001798762786,268.00,20260610,,3AB4";

// A page whose drawing shows kDrawn at the top-left, and which holds `pictures` besides.
class PicturesAndDrawing final : public InvoiceDocument {
  public:
    explicit PicturesAndDrawing(std::vector<QImage> pictures) : pictures_(std::move(pictures)) {}
    int pageCount() const override { return 1; }
    QSize pageImageSize(int) const override { return {1000, 1000}; }
    Result<QImage> render(int, const QRect& region) const override {
        ++drawings;
        const QImage page = fixtures::pageWithQr({1000, 1000}, kDrawn, {20, 20, 200, 200});
        return page.copy(region).convertToFormat(QImage::Format_RGB32);
    }
    std::vector<QImage> picturesWithin(int, const QRect&) const override { return pictures_; }
    mutable int drawings = 0;

  private:
    std::vector<QImage> pictures_;
};

// The same document with its pictures hidden: what the scan reads from drawings alone.
class DrawnOnly final : public InvoiceDocument {
  public:
    explicit DrawnOnly(const InvoiceDocument& document) : document_(document) {}
    int pageCount() const override { return document_.pageCount(); }
    QSize pageImageSize(int index) const override { return document_.pageImageSize(index); }
    Result<QImage> render(int index, const QRect& region) const override {
        return document_.render(index, region);
    }

  private:
    const InvoiceDocument& document_;
};

std::string outcome(const Result<QrScan>& scan) {
    if (!scan) return "error " + scan.error();
    return std::to_string(static_cast<int>(scan.value().place)) + " " + scan.value().text;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PictureScan, OneCodeAmongThePicturesIsReadWithoutDrawingTwoAreLeftToTheDrawing) {
    const QImage a = fixtures::qrImage(kA), b = fixtures::qrImage(kB);
    const QImage blank(120, 120, QImage::Format_Grayscale8);
    struct Case {
        std::string name;
        std::vector<QImage> pictures;
        std::string text;
        int drawings;
    };
    QImage white = blank;
    white.fill(255);
    const std::vector<Case> cases = {
        {"one code", {a}, kA, 0},
        {"one code beside pictures without any", {white, a, white}, kA, 0},
        {"the same code twice", {a, a}, kA, 0},
        {"two codes", {a, b}, kDrawn, 1},
        {"no code", {white}, kDrawn, 1},
        {"no pictures", {}, kDrawn, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PicturesAndDrawing document(c.pictures);
        const auto scan = scanInvoiceQr(document);
        ASSERT_TRUE(scan.ok()) << scan.error();
        EXPECT_EQ(scan.value().text, c.text);
        EXPECT_EQ(scan.value().place, fp::engine::ScanPlace::TopLeft);
        EXPECT_EQ(document.drawings, c.drawings);
    }
}

TEST(PictureScan, EverySampleReadsAsItsDrawingReadsAndCodesHeldAsPicturesAreReadFromThem) {
    SKIP_WITHOUT_SAMPLES(QDir(QStringLiteral(FP_SAMPLES_DIR)).exists("vat_e_2020_itext.pdf"),
                         FP_SAMPLES_DIR);
    // The samples whose code is a picture in the top-left region.
    const std::set<std::string> fromPictures = {
        "blockchain_sz_a4_landscape.pdf",
        "sd_normal_tiny_qr_image.pdf",
        "sd_special_lodging_2026.pdf",
        "sd_special_ofd2pdf_bigpage.pdf",
        "toll_e_2020_guangdong.pdf",
        "vat_e_2018_didi.pdf",
        "vat_e_2019_tianjin.pdf",
        "vat_e_2020_itext.pdf",
        "vat_e_2p_with_list.pdf",
        "vat_e_catering_2022.pdf",
        "converter-1.ofd",
        "converter-20240531141733.ofd",
        "converter-999.ofd",
        "converter-draw_param_ref.ofd",
    };
    std::set<std::string> read;
    int documents = 0;
    for (const char* folder : {FP_SAMPLES_DIR, FP_OFD_SAMPLES_DIR}) {
        const QDir dir{QString::fromUtf8(folder)};
        for (const QString& name : dir.entryList({"*.pdf", "*.ofd"}, QDir::Files, QDir::Name)) {
            SCOPED_TRACE(name.toStdString());
            const DocumentKind kind = name.endsWith(".ofd") ? DocumentKind::Ofd : DocumentKind::Pdf;
            const auto document =
                openInvoiceDocument(fileBytes(dir.filePath(name)), kind, OpenOptions());
            if (!document) continue;
            ++documents;
            const InvoiceDocument& opened = *document.value();
            const QSize page = opened.pageImageSize(0);
            const QRect first =
                scanRegionRect(page.width(), page.height(), ScanOptions().regions.front());
            bool fromPicture = false;
            for (const QImage& picture : opened.picturesWithin(0, first)) {
                fromPicture = fromPicture || readQrText(picture).has_value();
            }
            // Without a code among its pictures a document is read from drawings as before.
            if (!fromPicture) continue;
            read.insert(name.toStdString());
            EXPECT_EQ(outcome(scanInvoiceQr(opened)), outcome(scanInvoiceQr(DrawnOnly(opened))));
        }
    }
    EXPECT_GT(documents, 30);
    EXPECT_EQ(read, fromPictures);
}
