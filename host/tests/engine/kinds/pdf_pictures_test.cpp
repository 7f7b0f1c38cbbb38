#include "engine/kinds/pdf/pdf_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QString>
#include <functional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "engine/kinds/pdf/content_operators.h"
#include "engine/recognition/qr_scan.h"
#include "engine_fixtures.h"

using fp::engine::ContentOperand;
using fp::engine::picturesWithin;
using fp::engine::readQrText;
using fp::engine::walkContent;

namespace {

const std::string kCode = "01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,";

// A 600 × 600 point page, drawn at 3 pixels a point: 1800 × 1800, its first scan region
// (0.42 of each edge) 756 × 756 pixels, 252 points from the top-left corner.
constexpr double kPage = 600;
const QSize kPageImage(1800, 1800);
const QRect kRegion(0, 0, 756, 756);

const QImage& code() {
    static const QImage image = fixtures::qrImage(kCode, 4).convertToFormat(QImage::Format_RGB32);
    return image;
}

std::string bytesOf(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string rgb(const QImage& image) {
    std::string data;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            data += static_cast<char>(qRed(pixel));
            data += static_cast<char>(qGreen(pixel));
            data += static_cast<char>(qBlue(pixel));
        }
    }
    return data;
}

// Samples of `bits` each, one per pixel, rows padded to whole bytes: dark pixels 0, light
// pixels `light`.
std::string packed(const QImage& image, int bits, int light) {
    std::string data;
    for (int y = 0; y < image.height(); ++y) {
        int byte = 0, used = 0;
        for (int x = 0; x < image.width(); ++x) {
            const int sample = qGray(image.pixel(x, y)) > 127 ? light : 0;
            byte = (byte << bits) | sample;
            used += bits;
            if (used == 8) {
                data += static_cast<char>(byte);
                byte = used = 0;
            }
        }
        if (used > 0) data += static_cast<char>(byte << (8 - used));
    }
    return data;
}

std::string jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return bytesOf(bytes);
}

std::string size(const QImage& image) {
    return " /Width " + std::to_string(image.width()) + " /Height " +
           std::to_string(image.height());
}

// One picture stream: its dictionary (the size added) and its data as stored.
struct Picture {
    std::string dict;
    std::string data;
};

Picture rgbPicture(const std::string& more = "") {
    return {"/ColorSpace /DeviceRGB /BitsPerComponent 8" + size(code()) + more, rgb(code())};
}

// A page of kPage points whose resources hold `pictures` as /Im0, /Im1, … and `forms` as
// /Fm0, …; `change` may adjust the document before it is written.
struct PageSpec {
    std::vector<Picture> pictures;
    std::vector<std::string> content;  // one stream each
    std::vector<std::string> forms = {};
    std::string formsMatrix = "[1 0 0 1 0 0]";
    std::string pageKeys = "";
    std::function<void(QPDF&, QPDFObjectHandle page)> change = nullptr;
};

QByteArray pageWith(const PageSpec& wanted) {
    QPDF document;
    document.emptyPDF();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    for (size_t i = 0; i < wanted.pictures.size(); ++i) {
        QPDFObjectHandle stream = document.newStream(wanted.pictures[i].data);
        stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " +
                                                   wanted.pictures[i].dict + " >>"));
        xobjects.replaceKey("/Im" + std::to_string(i), stream);
    }
    for (size_t i = 0; i < wanted.forms.size(); ++i) {
        QPDFObjectHandle form = document.newStream(wanted.forms[i]);
        form.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 600 600] /Matrix " + wanted.formsMatrix +
            " >>"));
        xobjects.replaceKey("/Fm" + std::to_string(i), form);
    }
    // Forms draw from the page's resources.
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = document.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 600 600] " + wanted.pageKeys + " >>"));
    page.replaceKey("/Resources", resources);
    QPDFObjectHandle contents = QPDFObjectHandle::newArray();
    for (const std::string& part : wanted.content) contents.appendItem(document.newStream(part));
    page.replaceKey("/Contents", contents);
    QPDFPageDocumentHelper(document).addPage(QPDFPageObjectHelper(page), false);
    if (wanted.change) wanted.change(document, page);
    QPDFWriter writer(document);
    return fixtures::written(writer);
}

// Draws /Im0 `points` large, `x` and `y` points from the page's top-left corner.
std::string drawAt(double x, double y, double points = 100, const std::string& name = "/Im0") {
    return "q " + std::to_string(points) + " 0 0 " + std::to_string(points) + " " +
           std::to_string(x) + " " + std::to_string(kPage - y - points) + " cm " + name + " Do Q\n";
}

std::vector<std::string> textsOf(const std::vector<QImage>& pictures) {
    std::vector<std::string> texts;
    for (const QImage& picture : pictures) texts.push_back(readQrText(picture).value_or("-"));
    return texts;
}

std::vector<QImage> picturesOf(const QByteArray& pdf) {
    return picturesWithin(pdf, 1, 0, kPageImage, 3.0, kRegion);
}

}  // namespace

TEST(PdfPictures, ACodeReadsFromItsOwnPixelsHoweverItIsStored) {
    const QImage& image = code();
    const Picture gray = {"/ColorSpace /DeviceGray /BitsPerComponent 8" + size(image),
                          packed(image, 8, 255)};
    // A mask carries the code: the colour is all black, the mask lets the paper through where
    // the light modules are.
    const Picture black = {"/ColorSpace /DeviceRGB /BitsPerComponent 8" + size(image),
                           std::string(rgb(image).size(), '\x00')};
    const auto withMask = [&image](QPDF& document, QPDFObjectHandle page) {
        std::string alpha = packed(image, 8, 255);
        for (char& c : alpha) c = static_cast<char>(255 - static_cast<unsigned char>(c));
        QPDFObjectHandle mask = document.newStream(alpha);
        mask.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8" +
            size(image) + " >>"));
        page.getKey("/Resources")
            .getKey("/XObject")
            .getKey("/Im0")
            .getDict()
            .replaceKey("/SMask", mask);
    };
    struct Case {
        std::string name;
        PageSpec page;
    };
    const std::vector<Case> cases = {
        {"RGB", {{rgbPicture()}, {drawAt(20, 20)}}},
        {"grey", {{gray}, {drawAt(20, 20)}}},
        {"one bit",
         {{{"/ColorSpace /DeviceGray /BitsPerComponent 1" + size(image), packed(image, 1, 1)}},
          {drawAt(20, 20)}}},
        {"two-bit palette of RGB",
         {{{"/ColorSpace [/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 FFFFFF>] "
            "/BitsPerComponent 2" +
                size(image),
            packed(image, 2, 3)}},
          {drawAt(20, 20)}}},
        {"ICC grey, by a resource name",
         {{{"/ColorSpace /CS0 /BitsPerComponent 8" + size(image), packed(image, 8, 255)}},
          {drawAt(20, 20)},
          {},
          "[1 0 0 1 0 0]",
          "",
          [](QPDF& document, QPDFObjectHandle page) {
              QPDFObjectHandle profile = document.newStream("not a real profile");
              profile.replaceDict(QPDFObjectHandle::parse("<< /N 1 >>"));
              QPDFObjectHandle space = QPDFObjectHandle::parse("[/ICCBased]");
              space.appendItem(profile);
              QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
              spaces.replaceKey("/CS0", space);
              page.getKey("/Resources").replaceKey("/ColorSpace", spaces);
          }}},
        {"JPEG",
         {{{"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode" + size(image),
            jpeg(image)}},
          {drawAt(20, 20)}}},
        {"soft mask over black", {{black}, {drawAt(20, 20)}, {}, "[1 0 0 1 0 0]", "", withMask}},
        // Placement: in a form moved by its matrix; split over two content streams; on a
        // page cropped so that the picture is at the top-left of what is shown.
        // The form draws the picture far right of the region; its matrix brings it back.
        {"in a moved form",
         {{rgbPicture()}, {"q /Fm0 Do Q"}, {drawAt(400, 20)}, "[1 0 0 1 -380 0]"}},
        {"content in two streams", {{rgbPicture()}, {"q 100 0 0 100", " 20 480 cm /Im0 Do Q"}}},
        {"cropped page",
         {{rgbPicture()}, {drawAt(120, 120)}, {}, "[1 0 0 1 0 0]", "/CropBox [100 0 500 500]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = pageWith(c.page);
        // The cropped page is 400 × 500 points shown.
        const bool cropped = c.name == "cropped page";
        const auto pictures = picturesWithin(pdf, 1, 0, cropped ? QSize(1200, 1500) : kPageImage,
                                             3.0, cropped ? QRect(0, 0, 504, 630) : kRegion);
        EXPECT_EQ(textsOf(pictures), std::vector<std::string>{kCode});
    }
}

TEST(PdfPictures, WhatCouldLookOtherwiseDrawnIsLeftToTheDrawing) {
    const QImage& image = code();
    std::string manyOperators;
    for (int i = 0; i < 100'001; ++i) manyOperators += "q Q ";
    // 6 MB of zeros for a picture of about 100 KB.
    const QByteArray zeros(6 * 1024 * 1024, '\0');
    const std::string bomb = bytesOf(qCompress(zeros, 9).mid(4));
    struct Case {
        std::string name;
        PageSpec page;
    };
    const std::vector<Case> cases = {
        {"partly outside the region", {{rgbPicture()}, {drawAt(200, 20)}}},
        {"beside one that is partly outside",
         {{rgbPicture(), rgbPicture()}, {drawAt(20, 20) + drawAt(200, 120, 100, "/Im1")}}},
        {"turned a quarter", {{rgbPicture()}, {"q 0 100 -100 0 120 480 cm /Im0 Do Q"}}},
        {"mirrored", {{rgbPicture()}, {"q -100 0 0 100 120 480 cm /Im0 Do Q"}}},
        {"upside down", {{rgbPicture()}, {"q 100 0 0 -100 20 580 cm /Im0 Do Q"}}},
        {"a stencil mask",
         {{{"/ImageMask true /BitsPerComponent 1" + size(image), packed(image, 1, 1)}},
          {drawAt(20, 20)}}},
        {"a colour-key mask", {{rgbPicture(" /Mask [0 0 0 0 0 0]")}, {drawAt(20, 20)}}},
        {"inverted by its decode array",
         {{rgbPicture(" /Decode [1 0 1 0 1 0]")}, {drawAt(20, 20)}}},
        {"an encoding not read here",
         {{{"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode" + size(image),
            rgb(image)}},
          {drawAt(20, 20)}}},
        {"CMYK",
         {{{"/ColorSpace /DeviceCMYK /BitsPerComponent 8" + size(image),
            rgb(image) + rgb(image).substr(0, rgb(image).size() / 3)}},
          {drawAt(20, 20)}}},
        {"too short",
         {{{"/ColorSpace /DeviceRGB /BitsPerComponent 8" + size(image), rgb(image).substr(10)}},
          {drawAt(20, 20)}}},
        {"past the size limit",
         {{{"/ColorSpace /DeviceGray /BitsPerComponent 8 /Width 5000 /Height 5000", "x"}},
          {drawAt(20, 20)}}},
        {"inflating far past its size",
         {{{"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode" + size(image), bomb}},
          {drawAt(20, 20)}}},
        {"beside an inline image",
         {{rgbPicture()},
          {drawAt(20, 20) + "q 10 0 0 10 200 500 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \xff\x01"
                            "EI\x02 EI Q"}}},
        {"a turned page", {{rgbPicture()}, {drawAt(20, 20)}, {}, "[1 0 0 1 0 0]", "/Rotate 90"}},
        {"a form that draws itself", {{rgbPicture()}, {"/Fm0 Do"}, {drawAt(20, 20) + "/Fm0 Do"}}},
        {"past the operator limit", {{rgbPicture()}, {manyOperators + drawAt(20, 20)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(picturesOf(pageWith(c.page)).empty());
    }

    // Where the page is not what Qt PDF measured, nothing is read either.
    const QByteArray plain = pageWith({{rgbPicture()}, {drawAt(20, 20)}});
    ASSERT_EQ(picturesOf(plain).size(), 1u);
    EXPECT_TRUE(picturesWithin(plain, 2, 0, kPageImage, 3.0, kRegion).empty());
    EXPECT_TRUE(picturesWithin(plain, 1, 0, QSize(1800, 1799), 3.0, kRegion).empty());
    EXPECT_TRUE(picturesWithin("%PDF-1.4 garbage", 1, 0, kPageImage, 3.0, kRegion).empty());
}

TEST(PdfPictures, PicturesOutsideTheRegionAndPagesWithoutAnyGiveNone) {
    // A picture wholly outside is no concern of the region's; the page's other pictures are
    // still read, in the order the page draws them.
    const QImage other = fixtures::qrImage("https://example.invalid/other", 4);
    const Picture second = {"/ColorSpace /DeviceRGB /BitsPerComponent 8" + size(other),
                            rgb(other.convertToFormat(QImage::Format_RGB32))};
    const auto pictures =
        picturesOf(pageWith({{rgbPicture(), second},
                             {drawAt(130, 130, 100, "/Im1") + drawAt(20, 20) + drawAt(400, 400)}}));
    EXPECT_EQ(textsOf(pictures),
              (std::vector<std::string>{"https://example.invalid/other", kCode}));
    EXPECT_TRUE(picturesOf(pageWith({{rgbPicture()}, {"0 0 m 10 10 l S"}})).empty());
}

TEST(ContentOperators, OperatorsComeWithTheOperandsBeforeThem) {
    struct Case {
        std::string content;
        std::string seen;  // each operator as "op(operands)", names with a slash, others "?"
    };
    const std::vector<Case> cases = {
        {"q 1 0 0 1 +.5 -3. cm /Im0 Do Q", "q() cm(1,0,0,1,0.5,-3) Do(/Im0) Q()"},
        // Strings, with brackets, escapes and what looks like operators, are single operands.
        {"(a (b) \\) cm) Tj [(x) -20 (y)] TJ", "Tj(?) TJ(?,-20,?)"},
        {"<</Key [1 2] /S (>>)>> BDC <0102> Tj EMC", "BDC(?) Tj(?) EMC()"},
        {"% comment cm\n1 2 m %more\n3 4 l", "m(1,2) l(3,4)"},
        // An inline image comes as BI; its data may hold anything but a lone EI.
        {"q BI /W 2 /H 1 /F /AHx ID \x01"
         "EI \x02 EI\x03 Q cm EI Q",
         "q() BI() Q()"},
        {"true false null 5 d0", "d0(?,?,?,5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::string seen;
        const bool whole = walkContent(
            c.content, [&seen](std::string_view op, const std::vector<ContentOperand>& operands) {
                if (!seen.empty()) seen += " ";
                seen += std::string(op) + "(";
                for (size_t i = 0; i < operands.size(); ++i) {
                    if (i > 0) seen += ",";
                    const ContentOperand& each = operands[i];
                    if (each.kind == ContentOperand::Kind::Number) {
                        seen += QString::number(each.number).toStdString();
                    } else if (each.kind == ContentOperand::Kind::Name) {
                        seen += "/" + std::string(each.name);
                    } else {
                        seen += "?";
                    }
                }
                seen += ")";
                return true;
            });
        EXPECT_TRUE(whole);
        EXPECT_EQ(seen, c.seen);
    }
    // Content that ends inside a string, a dictionary or an inline image is not whole.
    for (const std::string cut : {"(open", "<< /A 1", "BI /W 1 ID xx"}) {
        EXPECT_FALSE(walkContent(cut, [](std::string_view, const auto&) { return true; })) << cut;
    }
}
