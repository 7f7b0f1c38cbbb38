#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <string>
#include <vector>

#include "engine/kinds/document_kind.h"
#include "engine/kinds/ofd/ofd_archive.h"
#include "engine/kinds/ofd/ofd_seal.h"
#include "engine/kinds/ofd/ofd_to_pdf.h"
#include "engine/recognition/invoice_reading.h"
#include "engine_fixtures.h"
#include "ofd_fixtures.h"

using namespace fp::engine;
using namespace ofdfixtures;

namespace {

const std::string kDamaged = "OFD文件已损坏或格式不受支持";
constexpr double kPixelsPerMm = 4;

// Page 0 of an OFD as the engine draws it, kPixelsPerMm pixels a millimetre.
QImage drawn(const QByteArray& ofd) {
    OpenOptions options;
    options.pdfScale = kPixelsPerMm * 25.4 / 72;
    auto document = openInvoiceDocument(ofd, DocumentKind::Ofd, options);
    if (!document) {
        ADD_FAILURE() << document.error();
        return {};
    }
    const QSize size = document.value()->pageImageSize(0);
    auto image = document.value()->render(0, QRect(QPoint(0, 0), size));
    if (!image) {
        ADD_FAILURE() << image.error();
        return {};
    }
    return image.value();
}

QRgb at(const QImage& image, double xMm, double yMm) {
    return image.pixel(qRound(xMm * kPixelsPerMm), qRound(yMm * kPixelsPerMm));
}

bool near(QRgb pixel, QColor want) {
    return std::abs(qRed(pixel) - want.red()) < 40 && std::abs(qGreen(pixel) - want.green()) < 40 &&
           std::abs(qBlue(pixel) - want.blue()) < 40;
}

std::string describe(QRgb pixel) {
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," +
           std::to_string(qBlue(pixel));
}

// Counts pixels of (almost) pure red in `box` (millimetres).
int redPixels(const QImage& image, const QRectF& box) {
    const QRect area =
        QRect(qRound(box.x() * kPixelsPerMm), qRound(box.y() * kPixelsPerMm),
              qRound(box.width() * kPixelsPerMm), qRound(box.height() * kPixelsPerMm))
            .intersected(image.rect());
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    }
    return red;
}

const QString kFilledSquare =
    "<ofd:PathObject ID=\"1\" Boundary=\"0 0 100 50\" Fill=\"true\" Stroke=\"false\">"
    "<ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 40 20 L 60 20 L 60 30 L 40 30 C"
    "</ofd:AbbreviatedData></ofd:PathObject>";

TEST(OfdReader, DamagedPackagesFailAsDamagedOfdAndNothingElse) {
    const QByteArray good = onePage("0 0 100 50", kFilledSquare);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"ZIP signature then garbage", QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x')},
        {"cut short", good.left(good.size() / 2)},
        {"ZIP without OFD.xml", zipOf({{"Doc_0/Document.xml", documentXml("0 0 10 10")}})},
        {"OFD.xml not XML", zipOf({{"OFD.xml", "<ofd:OFD><ofd:DocBody>"}})},
        {"DocRoot names nothing", zipOf({{"OFD.xml", ofdXml()}})},
        {"Document.xml not XML",
         zipOf({{"OFD.xml", ofdXml()}, {"Doc_0/Document.xml", "<<not xml>>"}})},
        {"a page it names is missing",
         zipOf({{"OFD.xml", ofdXml()}, {"Doc_0/Document.xml", documentXml("0 0 10 10")}})},
        {"a page is not XML", zipOf({{"OFD.xml", ofdXml()},
                                     {"Doc_0/Document.xml", documentXml("0 0 10 10")},
                                     {"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page><a></b>"}})},
        {"no pages", zipOf({{"OFD.xml", ofdXml()},
                            {"Doc_0/Document.xml",
                             "<ofd:Document xmlns:ofd=\"x\"><ofd:Pages/></ofd:Document>"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InvoiceReading reading = readInvoice(c.bytes, DocumentKind::Ofd, OpenOptions());
        EXPECT_EQ(reading.previewError, kDamaged);
        EXPECT_FALSE(reading.recognized);
        EXPECT_TRUE(reading.pages.empty());
    }
    const InvoiceReading sound = readInvoice(good, DocumentKind::Ofd, OpenOptions());
    EXPECT_EQ(sound.previewError, "");
    EXPECT_EQ(sound.pages.size(), 1u);
}

TEST(OfdReader, ArchivesAreBoundedInEntriesAndUnpackedSize) {
    ofd::ArchiveLimits limits;
    limits.maxTotalBytes = 10'000;
    limits.maxEntries = 50;
    Entries many;
    for (int i = 0; i < 51; ++i) many.push_back({"e" + std::to_string(i), "x"});
    EXPECT_FALSE(ofd::Archive::open(zipOf(many), limits));
    many.pop_back();
    EXPECT_TRUE(ofd::Archive::open(zipOf(many), limits));
    // Zeros pack small: what counts is the size once unpacked.
    EXPECT_FALSE(ofd::Archive::open(zipOf({{"big", QByteArray(10'001, '\0')}}), limits));
    EXPECT_FALSE(ofd::Archive::open(
        zipOf({{"a", QByteArray(6'000, '\0')}, {"b", QByteArray(6'000, '\0')}}), limits));
    EXPECT_TRUE(ofd::Archive::open(zipOf({{"big", QByteArray(10'000, '\0')}}), limits));

    // The default: 10,000 entries at most.
    Entries tooMany;
    for (int i = 0; i < 10'001; ++i) tooMany.push_back({"e" + std::to_string(i), {}});
    EXPECT_FALSE(ofd::Archive::open(zipOf(tooMany)));
}

TEST(OfdReader, EntryPathsAreKeysNeverPlaces) {
    const struct {
        const char* base;
        const char* location;
        const char* path;
    } cases[] = {
        {"doc_0", "Pages/Page_0/Content.xml", "doc_0/pages/page_0/content.xml"},
        {"doc_0/res", "/Doc_0/Res/image_4.JPEG", "doc_0/res/image_4.jpeg"},
        {"", "DOC_0\\Res\\Image_4.JPEG", "doc_0/res/image_4.jpeg"},
        {"doc_0", "../../../../etc/passwd", "etc/passwd"},
        {"doc_0", "./Res//a.png", "doc_0/res/a.png"},
        {"doc_0", "  Tpls/Tpl_0/Content.xml ", "doc_0/tpls/tpl_0/content.xml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ofd::resolvePath(c.base, c.location).toStdString(), c.path) << c.location;
    }
    // An entry that climbs out of the archive is found inside it, and only there.
    auto archive = ofd::Archive::open(zipOf({{"../../outside.txt", "kept in memory"}}));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive.value()->read("outside.txt").value_or(""), "kept in memory");
}

TEST(OfdReader, DrawParamsInheritThroughRelativeAndObjectsOverrideThem) {
    const QString resources = "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>";
    const QByteArray res =
        "<ofd:Res xmlns:ofd=\"x\" BaseLoc=\"Res\"><ofd:DrawParams>"
        "<ofd:DrawParam ID=\"2\" LineWidth=\"4\"><ofd:StrokeColor Value=\"255 0 0\"/>"
        "<ofd:FillColor Value=\"0 255 0\"/></ofd:DrawParam>"
        "<ofd:DrawParam ID=\"3\" Relative=\"2\"><ofd:FillColor Value=\"0 0 255\"/></ofd:DrawParam>"
        "</ofd:DrawParams></ofd:Res>";
    // A leading space before the first command must not become a number.
    const QString objects =
        "<ofd:PathObject ID=\"10\" Boundary=\"10 10 80 30\" DrawParam=\"3\" Fill=\"true\">"
        "<ofd:AbbreviatedData> M 2 2 L 78 2 L 78 28 L 2 28 "
        "C</ofd:AbbreviatedData></ofd:PathObject>";
    const QImage image =
        drawn(onePage("0 0 100 50", objects, resources, {{"Doc_0/DocumentRes.xml", res}}));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(at(image, 50, 25), Qt::blue)) << describe(at(image, 50, 25));  // own fill
    EXPECT_TRUE(near(at(image, 50, 12), Qt::red)) << describe(at(image, 50, 12));   // inherited
    EXPECT_TRUE(near(at(image, 5, 5), Qt::white)) << describe(at(image, 5, 5));
}

// Composite units that use each other twice over would ask for 2^32 objects: drawing stops at
// a budget with a note, and the page is still there.
TEST(OfdReader, CompositeUnitsThatMultiplyStopAtABudget) {
    const QString resources = "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>";
    const QByteArray twice =
        "<ofd:CompositeObject ID=\"9\" Boundary=\"0 0 10 10\" ResourceID=\"7\"/>"
        "<ofd:CompositeObject ID=\"10\" Boundary=\"0 0 10 10\" ResourceID=\"7\"/>";
    const QByteArray res =
        "<ofd:Res xmlns:ofd=\"x\"><ofd:CompositeGraphicUnits>"
        "<ofd:CompositeGraphicUnit ID=\"7\" Width=\"10\" Height=\"10\">"
        "<ofd:Content>" +
        twice +
        "</ofd:Content></ofd:CompositeGraphicUnit>"
        "</ofd:CompositeGraphicUnits></ofd:Res>";
    const QByteArray ofd = onePage("0 0 100 50", kFilledSquare + QString::fromUtf8(twice),
                                   resources, {{"Doc_0/DocumentRes.xml", res}});
    auto converted = convertOfdToPdf(ofd);
    ASSERT_TRUE(converted) << converted.error();
    ASSERT_EQ(converted.value().notes.size(), 1u);
    EXPECT_NE(converted.value().notes[0].find("对象过多"), std::string::npos);
    const QImage image = drawn(ofd);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(at(image, 50, 25), Qt::black)) << describe(at(image, 50, 25));
}

TEST(OfdReader, LayersDrawBackgroundFirstAndForegroundLast) {
    const auto square = [](const QString& color) {
        return "<ofd:PathObject ID=\"1\" Boundary=\"0 0 100 50\" Fill=\"true\" Stroke=\"false\">"
               "<ofd:FillColor Value=\"" +
               color +
               "\"/><ofd:AbbreviatedData>M 40 20 L 60 20 L 60 30 L 40 30 C"
               "</ofd:AbbreviatedData></ofd:PathObject>";
    };
    // In the file: the foreground layer first, the background last, the body between.
    const QByteArray page =
        "<ofd:Page xmlns:ofd=\"x\"><ofd:Content>"
        "<ofd:Layer ID=\"1\" Type=\"Foreground\">" +
        square("255 0 0").toUtf8() + "</ofd:Layer><ofd:Layer ID=\"2\">" +
        square("0 255 0").toUtf8() + "</ofd:Layer><ofd:Layer ID=\"3\" Type=\"Background\">" +
        square("0 0 255").toUtf8() + "</ofd:Layer></ofd:Content></ofd:Page>";
    const QImage image = drawn(zipOf({{"OFD.xml", ofdXml()},
                                      {"Doc_0/Document.xml", documentXml("0 0 100 50")},
                                      {"Doc_0/Pages/Page_0/Content.xml", page}}));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(at(image, 50, 25), Qt::red)) << describe(at(image, 50, 25));
}

TEST(OfdReader, TemplatesGoBehindOrInFrontOfThePage) {
    const QString templates =
        "<ofd:TemplatePage ID=\"7\" BaseLoc=\"Tpls/Back.xml\"/>"
        "<ofd:TemplatePage ID=\"8\" BaseLoc=\"Tpls/Front.xml\"/>";
    const auto fill = [](const QString& color, const QString& rect) {
        return "<ofd:PathObject ID=\"1\" Boundary=\"0 0 100 50\" Fill=\"true\" Stroke=\"false\">"
               "<ofd:FillColor Value=\"" +
               color + "\"/><ofd:AbbreviatedData>" + rect +
               "</ofd:AbbreviatedData></ofd:PathObject>";
    };
    const QByteArray back = pageXml(fill("0 255 0", "M 0 0 L 100 0 L 100 50 L 0 50 C"));
    const QByteArray front = pageXml(fill("255 0 0", "M 0 0 L 10 0 L 10 10 L 0 10 C"));
    QByteArray page = pageXml(
        fill("0 0 0", "M 0 0 L 60 0 L 60 30 L 0 30 C"),
        "<ofd:Template TemplateID=\"7\"/><ofd:Template TemplateID=\"8\" ZOrder=\"Foreground\"/>");
    const QByteArray ofd = zipOf({{"OFD.xml", ofdXml()},
                                  {"Doc_0/Document.xml", documentXml("0 0 100 50", templates)},
                                  {"Doc_0/Pages/Page_0/Content.xml", page},
                                  {"Doc_0/Tpls/Back.xml", back},
                                  {"Doc_0/Tpls/Front.xml", front}});
    const QImage image = drawn(ofd);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(at(image, 5, 5), Qt::red)) << describe(at(image, 5, 5));
    EXPECT_TRUE(near(at(image, 30, 20), Qt::black)) << describe(at(image, 30, 20));
    EXPECT_TRUE(near(at(image, 80, 40), Qt::green)) << describe(at(image, 80, 40));
}

TEST(OfdReader, PicturesKeepTheirColoursAndAMissingOneDropsOnlyItself) {
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(0, 0, 0));
    picture.setPixel(1, 0, qRgb(255, 255, 255));
    const QString resources = "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>";
    // The Format attribute is wrong on purpose: the bytes say what the picture is.
    const QByteArray res =
        "<ofd:Res xmlns:ofd=\"x\" BaseLoc=\"Res\"><ofd:MultiMedias>"
        "<ofd:MultiMedia ID=\"5\" Type=\"Image\" Format=\"GBIG2\"><ofd:MediaFile>/Doc_0/Res/Pic.PNG"
        "</ofd:MediaFile></ofd:MultiMedia>"
        "<ofd:MultiMedia ID=\"6\" Type=\"Image\"><ofd:MediaFile>gone.png</ofd:MediaFile>"
        "</ofd:MultiMedia></ofd:MultiMedias></ofd:Res>";
    const QString objects =
        "<ofd:ImageObject ID=\"11\" Boundary=\"10 10 40 20\" CTM=\"40 0 0 20 0 0\" "
        "ResourceID=\"5\"/>"
        "<ofd:ImageObject ID=\"12\" Boundary=\"60 10 20 20\" CTM=\"20 0 0 20 0 0\" "
        "ResourceID=\"6\"/>" +
        kFilledSquare;
    const QByteArray ofd =
        onePage("0 0 100 50", objects, resources,
                {{"Doc_0/DocumentRes.xml", res}, {"Doc_0/res/pic.png", fixtures::png(picture)}});
    const QImage image = drawn(ofd);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(at(image, 20, 20), Qt::black)) << describe(at(image, 20, 20));
    EXPECT_TRUE(near(at(image, 45, 15), Qt::white)) << describe(at(image, 45, 15));
    EXPECT_TRUE(near(at(image, 50, 25), Qt::black)) << describe(at(image, 50, 25));

    auto converted = convertOfdToPdf(ofd);
    ASSERT_TRUE(converted);
    ASSERT_EQ(converted.value().notes.size(), 1u);
    EXPECT_NE(converted.value().notes[0].find("6"), std::string::npos);
}

quint32 be(const QByteArray& b, qsizetype at, int bytes) {
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(b[at + i]);
    return value;
}

// A TrueType font whose glyph for `character` keeps its cmap entry but has lost its outline, as
// in the subsets some issuers embed; empty when the font is not at hand.
QByteArray fontWithEmptyGlyph(QChar character) {
    QFile file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray font = file.readAll();
    QRawFont raw(font, 100);
    const quint32 glyph = raw.glyphIndexesForString(QString(character)).value(0);
    qsizetype head = -1, loca = -1;
    for (quint32 i = 0; i < be(font, 4, 2); ++i) {
        const qsizetype record = 12 + qsizetype(i) * 16;
        if (font.mid(record, 4) == "head") head = be(font, record + 8, 4);
        if (font.mid(record, 4) == "loca") loca = be(font, record + 8, 4);
    }
    if (!glyph || head < 0 || loca < 0) return {};
    // The glyph's data ends where it begins: no outline.
    const int size = be(font, head + 50, 2) ? 4 : 2;
    font.replace(loca + qsizetype(glyph + 1) * size, size,
                 font.mid(loca + qsizetype(glyph) * size, size));
    return font;
}

// An embedded subset that maps a character to an empty glyph: that character is drawn in the
// font the file names instead of vanishing.
TEST(OfdReader, CharactersAnEmbeddedSubsetLostAreDrawnFromItsNamedFont) {
    const QByteArray font = fontWithEmptyGlyph('H');
    if (font.isEmpty()) GTEST_SKIP() << "no Liberation Sans";
    const QString resources = "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes>";
    const QByteArray res =
        "<ofd:Res xmlns:ofd=\"x\" BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Arial\">"
        "<ofd:FontFile>font_3.ttf</ofd:FontFile></ofd:Font></ofd:Fonts></ofd:Res>";
    const QString text =
        "<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 50\" Font=\"3\" Size=\"20\">"
        "<ofd:TextCode X=\"10\" Y=\"30\" DeltaX=\"20 20\">HEH</ofd:TextCode></ofd:TextObject>";
    const QByteArray ofd = onePage("0 0 100 50", text, resources,
                                   {{"Doc_0/PublicRes.xml", res}, {"Doc_0/Res/font_3.ttf", font}});
    const QImage image = drawn(ofd);
    ASSERT_FALSE(image.isNull());
    const auto darkIn = [&](double x) {
        int dark = 0;
        for (int y = 15 * 4; y < 30 * 4; ++y) {
            for (int px = int(x * 4); px < int((x + 14) * 4); ++px)
                dark += qGray(image.pixel(px, y)) < 128;
        }
        return dark;
    };
    EXPECT_GT(darkIn(10), 100) << "the first H";
    EXPECT_GT(darkIn(30), 100) << "the E, from the embedded font";
    EXPECT_GT(darkIn(50), 100) << "the second H";
}

// Text drawn filled (the default), only stroked, or neither.
TEST(OfdReader, TextIsFilledOrOutlinedAsItSays) {
    const auto text = [](const QString& attributes) {
        return "<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 50\" Font=\"1\" Size=\"30\" " +
               attributes +
               "><ofd:StrokeColor Value=\"255 0 0\"/><ofd:FillColor Value=\"0 0 255\"/>"
               "<ofd:TextCode X=\"30\" Y=\"40\">■</ofd:TextCode></ofd:TextObject>";
    };
    const struct {
        const char* attributes;
        bool filled;    // blue
        bool outlined;  // red
    } cases[] = {
        {"", true, false},
        {"Fill=\"false\" Stroke=\"true\" LineWidth=\"1\"", false, true},
        {"Fill=\"false\"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const QImage image = drawn(onePage("0 0 100 50", text(QString::fromUtf8(c.attributes))));
        ASSERT_FALSE(image.isNull());
        // The square glyph (■) lies within 25..65 mm across, 10..45 mm down at this size.
        int red = 0, blue = 0;
        for (int y = 10 * 4; y < 45 * 4; ++y) {
            for (int x = 25 * 4; x < 65 * 4; ++x) {
                const QRgb p = image.pixel(x, y);
                red += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
                blue += qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80;
            }
        }
        EXPECT_EQ(blue > 100, c.filled) << blue;
        EXPECT_EQ(red > 100, c.outlined) << red;
    }
}

// A seal picture 40 × 40, red in its top-left quarter only, so that a picture drawn at any
// other scale than its box's shows.
QImage sealImage() {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(0, 0, 20, 20, Qt::red);
    return image;
}

TEST(OfdReader, SealsAreDrawnInTheirBoxesAndNeverBeyond) {
    const QByteArray nestedSeal = zipOf(
        {{"OFD.xml", ofdXml()},
         {"Doc_0/Document.xml", documentXml("0 0 40 40")},
         {"Doc_0/Pages/Page_0/Content.xml",
          pageXml("<ofd:PathObject ID=\"1\" Boundary=\"0 0 40 40\" Fill=\"true\" Stroke=\"false\">"
                  "<ofd:FillColor Value=\"255 0 0\"/><ofd:AbbreviatedData>M 0 0 L 20 0 L 20 20 "
                  "L 0 20 C</ofd:AbbreviatedData></ofd:PathObject>")}});
    const struct {
        const char* name;
        QByteArray signedValue;
    } cases[] = {
        {"PNG (SES v4)", sesWith(fixtures::png(sealImage()))},
        {"nested OFD (classic invoices)", sesWith(nestedSeal)},
    };
    const QRectF box(60, 10, 20, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray signatures =
            "<ofd:Signatures xmlns:ofd=\"x\"><ofd:Signature ID=\"1\" "
            "BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\"/></ofd:Signatures>";
        const QByteArray signature =
            "<ofd:Signature xmlns:ofd=\"x\"><ofd:SignedInfo><ofd:StampAnnot ID=\"1\" PageRef=\"1\" "
            "Boundary=\"60 10 20 20\"/></ofd:SignedInfo>"
            "<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>"
            "</ofd:Signature>";
        const QByteArray ofd = onePage("0 0 100 50", kFilledSquare, {},
                                       {{"Doc_0/Signs/Signatures.xml", signatures},
                                        {"Doc_0/Signs/Sign_0/Signature.xml", signature},
                                        {"Doc_0/Signs/Sign_0/SignedValue.dat", c.signedValue}},
                                       "Doc_0/Signs/Signatures.xml");
        const QImage image = drawn(ofd);
        ASSERT_FALSE(image.isNull());
        // The picture's red quarter fills the box's top-left quarter, and nothing else is red.
        const int quarter = redPixels(image, QRectF(61, 11, 8, 8));
        EXPECT_GT(quarter, 0.9 * 8 * 8 * kPixelsPerMm * kPixelsPerMm);
        EXPECT_EQ(redPixels(image, QRectF(71, 21, 8, 8)), 0);
        EXPECT_EQ(
            redPixels(image, QRectF(0, 0, 100, 50)) - redPixels(image, QRectF(59.5, 9.5, 11, 11)),
            0);
    }
}

TEST(OfdReader, SealPicturesAreFoundInSesData) {
    const QByteArray png = fixtures::png(sealImage());
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 a jpeg", 12);
    const struct {
        const char* name;
        QByteArray der;
        bool found;
        ofd::SealPicture::Format format;
        QByteArray bytes;
    } cases[] = {
        {"PNG in a long-form OCTET STRING", sesWith(png), true, ofd::SealPicture::Format::Png, png},
        {"JPEG in a short-form OCTET STRING", QByteArray("\x30\x10\x04\x0C", 4) + jpeg + "tail",
         true, ofd::SealPicture::Format::Jpeg, jpeg},
        {"an archive without its OCTET STRING, to the end", QByteArray("xyPK\x03\x04rest", 10),
         true, ofd::SealPicture::Format::Ofd, QByteArray("PK\x03\x04rest", 8)},
        {"a length beyond the data is not trusted", QByteArray("\x04\x84\x7F\xFF\xFF\xFF", 6) + png,
         true, ofd::SealPicture::Format::Png, png},
        {"no picture", QByteArray("\x30\x03\x02\x01\x05", 5), false, {}, {}},
        {"nothing", QByteArray(), false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = ofd::sealPicture(c.der);
        ASSERT_EQ(picture.has_value(), c.found);
        if (!picture) continue;
        EXPECT_EQ(picture->format, c.format);
        EXPECT_EQ(picture->bytes, c.bytes);
    }
}

}  // namespace
