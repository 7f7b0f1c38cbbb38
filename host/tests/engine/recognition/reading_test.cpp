#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <optional>
#include <vector>

#include "engine/kinds/document_kind.h"
#include "engine/recognition/invoice_reading.h"
#include "engine/recognition/qr_scan.h"
#include "engine_fixtures.h"
#include "shared_samples.h"

using fp::engine::DocumentKind;
using fp::engine::InvoiceDocument;
using fp::engine::InvoiceReading;
using fp::engine::openInvoiceDocument;
using fp::engine::OpenOptions;
using fp::engine::readInvoice;
using fp::engine::readQrText;
using fp::engine::scanInvoiceQr;
using fp::engine::ScanPlace;

namespace {

const std::string kNoPage = "缺少可识别的页面图像";
const std::string kNotFound = "未识别到发票二维码";
const std::string kFieldCount = "发票二维码字段数量不足";

const std::string kInvoice =
    "01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,";
const std::string kRailway = "01,10,22119130671000000049,166.05,20220317,b2b2";
const std::string kLink = "https://example.invalid/invoice?id=1";
const std::string kBlockchain =
    "https://bcfp.shenzhen.chinatax.gov.cn/verify/"
    "scan?hash=01&bill_num=09826096&total_amount=96200";

// An A4 page with one QR code `size` points large at (x, y) from the top-left corner.
fixtures::PdfPage a4With(const std::string& text, double x, double y, double size = 100) {
    return {{595.28, 841.89}, {{fixtures::qrImage(text), QRectF(x, y, size, size)}}};
}

struct ReadingCase {
    std::string name;
    QByteArray bytes;
    DocumentKind kind;
    // Expected:
    std::string previewError = "";                  // "" when the pages can be drawn
    QSize firstPage = {};                           // checked when valid
    int pageCount = -1;                             // checked when not negative
    std::string qrText = "";                        // recognised: the code's text ...
    std::string number = "";                        // ... and its number
    double amount = 0;                              // ... and amount
    std::string error = "";                         // not recognised: the error
    std::optional<ScanPlace> place = std::nullopt;  // where the scan found the code
};

void check(const ReadingCase& c) {
    SCOPED_TRACE(c.name);
    const InvoiceReading reading = readInvoice(c.bytes, c.kind, OpenOptions());
    EXPECT_EQ(reading.previewError, c.previewError);
    if (!c.previewError.empty()) {
        EXPECT_TRUE(reading.pages.empty());
    }
    if (c.firstPage.isValid()) {
        ASSERT_FALSE(reading.pages.empty());
        EXPECT_EQ(reading.pages.front(), c.firstPage);
    }
    if (c.pageCount >= 0) {
        EXPECT_EQ(static_cast<int>(reading.pages.size()), c.pageCount);
    }
    if (c.error.empty()) {
        ASSERT_TRUE(reading.recognized) << reading.consoleDetail;
        EXPECT_EQ(reading.fields.qrText, c.qrText);
        EXPECT_EQ(reading.fields.number, c.number);
        EXPECT_NEAR(reading.fields.amount, c.amount, 1e-9);
        EXPECT_EQ(reading.recognitionError, "");
        EXPECT_EQ(reading.consoleDetail, c.qrText);
    } else {
        EXPECT_FALSE(reading.recognized) << reading.fields.qrText;
        EXPECT_EQ(reading.recognitionError, c.error);
        EXPECT_EQ(reading.consoleDetail.rfind(c.error, 0), 0u) << reading.consoleDetail;
    }
    if (c.place) {
        const auto document = openInvoiceDocument(c.bytes, c.kind, OpenOptions());
        ASSERT_TRUE(document.ok());
        const auto scan = scanInvoiceQr(*document.value());
        ASSERT_TRUE(scan.ok()) << scan.error();
        EXPECT_EQ(scan.value().place, *c.place);
    }
}

TEST(ReadInvoice, GeneratedFiles) {
    // A turned page: stored 420 x 595 points with /Rotate 90, shown landscape; a code stored
    // at the bottom-left corner appears at the top-left once turned.
    fixtures::PdfPage turned = {
        {420, 595}, {{fixtures::qrImage(kInvoice), QRectF(10, 485, 100, 100)}}, 90};
    // The code only in the third region: right of the second (x > 50 %), above 46 %.
    const double thirdX = 595.28 * 0.505;
    // A non-invoice code in the first region decides, though an invoice code is in the second.
    fixtures::PdfPage twoCodes = a4With(kLink, 10, 10);
    twoCodes.images.push_back({fixtures::qrImage(kInvoice), QRectF(10, 370, 60, 60)});

    QImage transparent = fixtures::qrImage(kInvoice, 6, true);
    // Stored bottom-left, shown top-left once turned a quarter clockwise by EXIF orientation 6.
    QImage photo = fixtures::pageWithQr({600, 400}, kInvoice, {20, 180, 200, 200});

    // Printed light on dark, quiet zone included.
    QImage lightOnDark = fixtures::qrImage(kInvoice).convertToFormat(QImage::Format_RGB32);
    lightOnDark.invertPixels();
    const auto a4WithImage = [](const QImage& image, double x, double y) {
        return fixtures::PdfPage{{595.28, 841.89}, {{image, QRectF(x, y, 100, 100)}}};
    };

    const std::vector<ReadingCase> cases = {
        {"light-on-dark code top left",
         fixtures::pdf({a4WithImage(lightOnDark, 20, 20)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::TopLeft},
        {"light-on-dark code top right",
         fixtures::pdf({a4WithImage(lightOnDark, 470, 20)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::WholePage},
        {"invoice code top left",
         fixtures::pdf({a4With(kInvoice, 20, 20)}),
         DocumentKind::Pdf,
         "",
         {1785, 2525},
         1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::TopLeft},
        {"invoice code in the third region only",
         fixtures::pdf({a4With(kInvoice, thirdX, 20, 40)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::TopLeft},
        {"invoice code top right",
         fixtures::pdf({a4With(kInvoice, 470, 20)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::WholePage},
        {"invoice code bottom left",
         fixtures::pdf({a4With(kInvoice, 20, 720)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::WholePage},
        {"railway code top left",
         fixtures::pdf({a4With(kRailway, 20, 20)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kRailway,
         "22119130671000000049",
         166.05},
        {"railway code top right",
         fixtures::pdf({a4With(kRailway, 470, 20)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kRailway,
         "22119130671000000049",
         166.05,
         "",
         ScanPlace::WholePage},
        {"blockchain link top right",
         fixtures::pdf({a4With(kBlockchain, 450, 20, 120)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         kBlockchain,
         "09826096",
         962},
        {"first region decides",
         fixtures::pdf({twoCodes}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         "",
         "",
         0,
         kFieldCount,
         ScanPlace::TopLeft},
        {"turned page",
         fixtures::pdf({turned}),
         DocumentKind::Pdf,
         "",
         {1785, 1260},
         1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::TopLeft},
        {"two pages, code on the second only",
         fixtures::pdf({{{595.28, 841.89}, {}}, a4With(kInvoice, 20, 20)}),
         DocumentKind::Pdf,
         "",
         {1785, 2525},
         2,
         "",
         "",
         0,
         kNotFound},
        {"no pages", fixtures::pdf({}), DocumentKind::Pdf, "", {}, 0, "", "", 0, kNoPage},
        {"encrypted",
         fixtures::pdf({a4With(kInvoice, 20, 20)}, "user", "owner"),
         DocumentKind::Pdf,
         "PDF文件已加密，无法打开",
         {},
         0,
         "",
         "",
         0,
         kNoPage},
        {"owner password only",
         fixtures::pdf({a4With(kInvoice, 20, 20)}, "", "owner"),
         DocumentKind::Pdf,
         "",
         {1785, 2525},
         1,
         kInvoice,
         "90466354",
         66.37},
        {"zero bytes", QByteArray(), DocumentKind::Pdf, "文件内容为空", {}, 0, "", "", 0, kNoPage},
        {"garbage",
         QByteArray(4096, '\x5a'),
         DocumentKind::Pdf,
         "PDF文件已损坏或格式不受支持",
         {},
         0,
         "",
         "",
         0,
         kNoPage},
        {"garbage image",
         QByteArray(4096, '\x5a'),
         DocumentKind::Image,
         "图片解码失败",
         {},
         0,
         "",
         "",
         0,
         kNoPage},
        {"PNG with a transparent code", fixtures::png(transparent), DocumentKind::Image, "",
         transparent.size(), 1, kInvoice, "90466354", 66.37},
        {"JPEG turned by EXIF",
         fixtures::jpegWithOrientation(photo, 6),
         DocumentKind::Image,
         "",
         {400, 600},
         1,
         kInvoice,
         "90466354",
         66.37,
         "",
         ScanPlace::TopLeft},
        {"PNG without a code",
         fixtures::png(QImage(300, 200, QImage::Format_RGB32)),
         DocumentKind::Image,
         "",
         {300, 200},
         1,
         "",
         "",
         0,
         kNotFound},
        {"Chinese text in the code",
         fixtures::pdf({a4With("01,10,1,12345678,10,2024年3月11日", 20, 20)}),
         DocumentKind::Pdf,
         "",
         {},
         -1,
         "01,10,1,12345678,10,2024年3月11日",
         "12345678",
         10},
    };
    for (const ReadingCase& c : cases) check(c);
}

// The real sample invoices, read where they lie.
TEST(ReadInvoice, SampleInvoices) {
    const std::string itinerary = "01,61,,9223372036854775807,620,20210728,,7890";
    const struct {
        const char* file;
        ReadingCase expected;
    } samples[] = {
        {"blockchain_sz_a4_landscape.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {2525, 1785},
          1,
          "https://bcfp.shenzhen.chinatax.gov.cn/verify/"
          "scan?hash=01645d47765dd7aec052188019747d2b9ff4a734a5a7c45ffec86832c070910a19&bill_num="
          "09826096&total_amount=96200",
          "09826096",
          962}},
        {"blockchain_sz_screenshot.png",  // its link spells total_mount
         {"", {}, DocumentKind::Image, "", {1864, 1080}, 1, "", "", 0, kFieldCount}},
        {"broken_missing_length.pdf",
         {"", {}, DocumentKind::Pdf, "", {1785, 2525}, 1, "", "", 0, kNotFound}},
        {"corrupt_garbage.pdf",
         {"", {}, DocumentKind::Pdf, "PDF文件已损坏或格式不受支持", {}, 0, "", "", 0, kNoPage}},
        {"lowres_vat_e_jd.png",
         {"",
          {},
          DocumentKind::Image,
          "",
          {980, 575},
          1,
          "01,10,012001800311,33207675,46.62,20190508,76939056883466677916,E1BD,",
          "33207675",
          46.62}},
        {"nonin_expense_form_2p.pdf",
         {"", {}, DocumentKind::Pdf, "", {1785, 2525}, 2, "", "", 0, kNotFound}},
        {"photo_paper_special_hubei.jpg",  // a blue dot-matrix code on curved paper
         {"", {}, DocumentKind::Image, "", {}, 1, "", "", 0, kNotFound}},
        {"png_named_as_jpg_vat_e.jpg",
         {"",
          {},
          DocumentKind::Image,
          "",
          {842, 535},
          1,
          "01,10,061002001211,45198073,3.6,20210110,12172704889629138724,E101,",
          "45198073",
          3.6}},
        {"rotated_air_eticket_sample.pdf",
         {"", {}, DocumentKind::Pdf, "", {1785, 1260}, 1, itinerary, "9223372036854775807", 620}},
        {"screenshot_sd_normal_spaces.png",
         {"",
          {},
          DocumentKind::Image,
          "",
          {2170, 1394},
          1,
          "01,32, ,24952000000029282138,166.84,20240311, ,6C1E",
          "24952000000029282138",
          166.84}},
        {"sd_normal_tiny_qr_image.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1785, 1190},
          1,
          "01,32, ,24957000000026425783,30.00,20240517, ,0DF8",
          "24957000000026425783",
          30}},
        {"sd_special_lodging_2026.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1785, 1190},
          1,
          "01,31,,26342000001798762786,268.00,20260610,,3AB4",
          "26342000001798762786",
          268}},
        {"sd_special_ofd2pdf_bigpage.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {4958, 3300},
          1,
          "01,31, ,23512000000005197325,2150.63,20230130, ,F366",
          "23512000000005197325",
          2150.63}},
        {"toll_e_2020_guangdong.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1830, 1182},
          1,
          "01,10,044001709112,26047027,2.66,20200805,07520021696934132004,ED65,",
          "26047027",
          2.66}},
        {"vat_e_2018_didi.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1830, 1182},
          1,
          "01,10,012001800211,23326471,734.59,20180921,16707184549009707698,B7D0,",
          "23326471",
          734.59}},
        {"vat_e_2019_tianjin.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1830, 1182},
          1,
          "01,10,012001900111,12743619,15.53,20191130,03120332209812557205,904F,",
          "12743619",
          15.53}},
        {"vat_e_2020_itext.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1828, 1182},
          1,
          "01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,",
          "90466354",
          66.37}},
        {"vat_e_2p_with_list.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1828, 1182},
          2,
          "01,10,051002200211,45396125,472.49,20230404,85657359542658081818,E08C,",
          "45396125",
          472.49}},
        {"vat_e_catering_2022.pdf",
         {"",
          {},
          DocumentKind::Pdf,
          "",
          {1785, 1190},
          1,
          "01,10,052001900211,33838314,1233.96,20220218,85664897010029308315,3404,",
          "33838314",
          1233.96}},
    };
    for (const auto& sample : samples) {
        QFile file(QStringLiteral(FP_SAMPLES_DIR "/") + sample.file);
        SKIP_WITHOUT_SAMPLES(file.open(QIODevice::ReadOnly), FP_SAMPLES_DIR);
        ReadingCase c = sample.expected;
        c.name = sample.file;
        c.bytes = file.readAll();
        check(c);
    }
}

// Counts the drawings a scan asks for.
class CountingDocument : public InvoiceDocument {
  public:
    explicit CountingDocument(std::unique_ptr<InvoiceDocument> inner) : inner_(std::move(inner)) {}
    int pageCount() const override { return inner_->pageCount(); }
    QSize pageImageSize(int index) const override { return inner_->pageImageSize(index); }
    fp::Result<QImage> render(int index, const QRect& region) const override {
        regions.push_back(region);
        return inner_->render(index, region);
    }
    mutable std::vector<QRect> regions;

  private:
    std::unique_ptr<InvoiceDocument> inner_;
};

TEST(ScanInvoiceQr, DrawsTheCornerOnceAndTheWholePageOnlyWhenItMust) {
    const struct {
        const char* name;
        QByteArray bytes;
        std::vector<QRect> regions;
    } cases[] = {
        {"found in the corner",
         fixtures::pdf({a4With(kInvoice, 20, 20)}),
         {QRect(0, 0, 1035, 1262)}},
        {"found elsewhere",
         fixtures::pdf({a4With(kInvoice, 470, 20)}),
         {QRect(0, 0, 1035, 1262), QRect(0, 0, 1785, 2525)}},
        {"not found",
         fixtures::pdf({{{595.28, 841.89}, {}}}),
         {QRect(0, 0, 1035, 1262), QRect(0, 0, 1785, 2525)}},
    };
    for (const auto& c : cases) {
        auto opened = openInvoiceDocument(c.bytes, DocumentKind::Pdf, OpenOptions());
        ASSERT_TRUE(opened.ok()) << c.name;
        CountingDocument document(std::move(opened).value());
        (void)scanInvoiceQr(document);
        EXPECT_EQ(document.regions, c.regions) << c.name;
    }
}

TEST(ReadInvoice, StopsOnceCancelled) {
    const std::atomic<bool> cancelled{true};
    const InvoiceReading reading = readInvoice(fixtures::pdf({a4With(kInvoice, 20, 20)}),
                                               DocumentKind::Pdf, OpenOptions(), &cancelled);
    EXPECT_EQ(reading.pages, std::vector<QSize>{QSize(1785, 2525)});
    EXPECT_FALSE(reading.recognized);
    EXPECT_EQ(reading.recognitionError, "");
}

TEST(ReadQrText, ReadsColourAndGreyImagesAndNothingFromBlank) {
    const QImage code = fixtures::pageWithQr({300, 300}, kInvoice, {20, 20, 200, 200});
    EXPECT_EQ(readQrText(code), kInvoice);
    EXPECT_EQ(readQrText(code.convertToFormat(QImage::Format_Grayscale8)), kInvoice);
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(readQrText(blank), std::nullopt);
    EXPECT_EQ(readQrText(QImage()), std::nullopt);
}

}  // namespace
