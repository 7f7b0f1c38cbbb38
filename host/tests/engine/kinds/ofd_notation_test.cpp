#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QPainterPath>
#include <string>
#include <vector>

#include "engine/kinds/document_kind.h"
#include "engine/kinds/ofd/ofd_fonts.h"
#include "engine/kinds/ofd/ofd_path.h"
#include "engine/kinds/ofd/pdf_text_map.h"
#include "engine/stated/stated_fields.h"
#include "ofd_fixtures.h"

using namespace fp::engine;

namespace {

TEST(OfdNotation, GlyphOffsetsExpandTheShorthand) {
    const struct {
        const char* text;
        std::vector<double> offsets;
    } cases[] = {
        {"g 3 1.5", {1.5, 1.5, 1.5}},
        {"g 2 1.5875 3.175 g 2 1.5875", {1.5875, 1.5875, 3.175, 1.5875, 1.5875}},
        {" 1 2  3 ", {1, 2, 3}},
        {"g 27 2.5 -67.5", std::vector<double>(27, 2.5)},
        {"1e1 .5 -.25", {10, 0.5, -0.25}},
        {"g 2", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<double> want = c.offsets;
        if (std::string(c.text) == "g 27 2.5 -67.5") want.push_back(-67.5);
        EXPECT_EQ(ofd::glyphOffsets(QString::fromUtf8(c.text)), want) << c.text;
    }
    // A huge repeat count is cut at the limit rather than filling memory.
    EXPECT_EQ(ofd::glyphOffsets(QStringLiteral("g 1e12 1"), 1000).size(), 1000u);
}

TEST(OfdNotation, AbbreviatedPathsAreReadRobustly) {
    const struct {
        const char* data;
        QRectF bounds;
        int elements;
    } cases[] = {
        {"M 0 0 L 10 0 L 10 5 C", {0, 0, 10, 5}, 4},
        // A leading space is no number; commas and glued letters separate as well as spaces.
        {" M 1 1 L 3 1", {1, 1, 2, 0}, 2},
        {"M1,1L3,4", {1, 1, 2, 3}, 2},
        {"S 0 0 L 4 0 L 4 4 Z", {0, 0, 4, 4}, 4},
        // A command repeats for further coordinates.
        {"M 0 0 L 1 0 2 2", {0, 0, 2, 2}, 3},
        {"M 0 0 Q 5 10 10 0", {0, 0, 10, 5}, 0},
        {"M 0 0 B 0 10 10 10 10 0", {0, 0, 10, 7.5}, 0},
        // An arc from (0,0) to (10,0) with radius 5: a half circle below or above.
        {"M 0 0 A 5 5 0 0 1 10 0", {0, -5, 10, 5}, 0},
        // A command short of numbers ends the path; what came before stays.
        {"M 0 0 L 2 2 L 5", {0, 0, 2, 2}, 2},
        {"X Y 1 2", {}, 0},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const QPainterPath path = ofd::abbreviatedPath(QString::fromUtf8(c.data));
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.x(), c.bounds.x(), 0.01);
        EXPECT_NEAR(bounds.y(), c.bounds.y(), 0.01);
        EXPECT_NEAR(bounds.width(), c.bounds.width(), 0.01);
        EXPECT_NEAR(bounds.height(), c.bounds.height(), 0.01);
        if (c.elements) {
            EXPECT_GE(path.elementCount(), c.elements);
        }
    }
}

TEST(OfdNotation, BoxesAndMatrices) {
    EXPECT_EQ(ofd::boxOf(u"90.00 8.00 30.00 20.00"), QRectF(90, 8, 30, 20));
    EXPECT_FALSE(ofd::boxOf(u"1 2 3"));
    EXPECT_FALSE(ofd::boxOf(u"0 0 -1 5"));
    EXPECT_EQ(ofd::matrixOf(u"40 0 0 20 1 2"), QTransform(40, 0, 0, 20, 1, 2));
    EXPECT_TRUE(ofd::matrixOf(u"1 0 0").isIdentity());
}

// Qt writes some unified ideographs as the Kangxi radicals that share their glyph; the text
// map is put right, and only its destinations.
TEST(OfdNotation, RadicalsInTextMapsBecomeTheIdeographsTheyStandFor) {
    const struct {
        const char* cmap;
        const char* fixed;
        bool changed;
    } cases[] = {
        {"1 beginbfchar\n<0003> <2F49>\nendbfchar", "1 beginbfchar\n<0003> <6708>\nendbfchar",
         true},
        {"1 beginbfchar\n<2F00> <0031>\nendbfchar", "1 beginbfchar\n<2F00> <0031>\nendbfchar",
         false},
        {"1 beginbfrange\n<0004> <0005> [<2F00> <2F08>]\nendbfrange",
         "1 beginbfrange\n<0004> <0005> [<4E00> <4EBA>]\nendbfrange", true},
        {"1 beginbfrange\n<2F00> <2F01> <0041>\nendbfrange",
         "1 beginbfrange\n<2F00> <2F01> <0041>\nendbfrange", false},
        {"<0003> <2F49>", "<0003> <2F49>", false},  // outside any section
        // Radicals without a decomposition whose glyph Noto CJK shares with an ideograph.
        {"2 beginbfchar\n<0007> <2EA0>\n<0008> <2ED3>\nendbfchar",
         "2 beginbfchar\n<0007> <6C11>\n<0008> <957F>\nendbfchar", true},
    };
    for (const auto& c : cases) {
        bool changed = false;
        EXPECT_EQ(unifiedCMap(c.cmap, &changed).toStdString(), c.fixed) << c.cmap;
        EXPECT_EQ(changed, c.changed) << c.cmap;
    }
}

TEST(OfdNotation, NamedFontsGetFamiliesWithChineseGlyphs) {
    const struct {
        const char* fontName;
        const char* familyName;
        const char* family;
    } cases[] = {
        {"宋体", "", "Noto Serif CJK SC"},
        {"SimSun", "", "Noto Serif CJK SC"},
        {"STSong", "", "Noto Serif CJK SC"},
        {"楷体", "楷体", "AR PL UKai CN"},
        {"KaiTi", "", "AR PL UKai CN"},
        {"黑体", "", "Noto Sans CJK SC"},
        {"SimHei", "", "Noto Sans CJK SC"},
        {"仿宋", "", "Noto Serif CJK SC"},
        {"Courier New", "", "Liberation Mono"},
        {"Times New Roman", "", "Liberation Serif"},
        {"Arial Bold", "Arial", "Liberation Sans"},
        {"", "", "Noto Serif CJK SC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            ofd::substituteFamily(QString::fromUtf8(c.fontName), QString::fromUtf8(c.familyName))
                .toStdString(),
            c.family)
            << c.fontName;
    }
    // Every family of the table is installed (the set-up script brings them).
    const QStringList installed = QFontDatabase::families();
    for (const char* family : {"Noto Serif CJK SC", "Noto Sans CJK SC", "AR PL UKai CN",
                               "Liberation Mono", "Liberation Serif", "Liberation Sans"}) {
        EXPECT_TRUE(installed.contains(family)) << family;
    }
}

// Two embedded subsets may share a family name; once renamed they are two families.
TEST(OfdNotation, EmbeddedFontsThatShareAFamilyAreToldApart) {
    QFile file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no Liberation Sans";
    const QByteArray font = file.readAll();
    QString first, second;
    const QByteArray a = ofd::withUniqueFamily(font, &first);
    const QByteArray b = ofd::withUniqueFamily(font, &second);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NE(first, second);
    const int idA = QFontDatabase::addApplicationFontFromData(a);
    const int idB = QFontDatabase::addApplicationFontFromData(b);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(idA).contains(first))
        << QFontDatabase::applicationFontFamilies(idA).join(",").toStdString() << " "
        << first.toStdString();
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(idB).contains(second));
    QFontDatabase::removeApplicationFont(idA);
    QFontDatabase::removeApplicationFont(idB);
    // Bytes that are no font come back as they were.
    QString none;
    EXPECT_EQ(ofd::withUniqueFamily("not a font at all", &none), QByteArray("not a font at all"));
    EXPECT_TRUE(none.isEmpty());
}

TEST(DocumentKinds, OneTableNamesEndingsAndTellsKindsByContent) {
    EXPECT_EQ(documentEndings(),
              (std::vector<std::string>{".pdf", ".xml", ".png", ".jpg", ".jpeg", ".ofd"}));
    const QByteArray ofd = ofdfixtures::onePage("0 0 10 10", "");
    const QByteArray otherZip = ofdfixtures::zipOf({{"word/document.xml", "<w/>"}});
    const struct {
        const char* name;
        QByteArray bytes;
        const char* fileName;
        bool ok;
        DocumentKind kind;
        const char* error;
    } cases[] = {
        {"an OFD", ofd, "a.ofd", true, DocumentKind::Ofd, ""},
        {"an OFD named .pdf", ofd, "a.pdf", true, DocumentKind::Ofd, ""},
        {"a ZIP that is no OFD", otherZip, "a.ofd", false, {}, "OFD文件已损坏或格式不受支持"},
        {"a ZIP that is no OFD named .pdf",
         otherZip,
         "a.pdf",
         false,
         {},
         "OFD文件已损坏或格式不受支持"},
        {"a PDF named .ofd", "%PDF-1.7\n", "a.ofd", true, DocumentKind::Pdf, ""},
        {"unknown bytes named .ofd", "garbage", "a.OFD", true, DocumentKind::Ofd, ""},
        {"an XML named .pdf", "\xEF\xBB\xBF \n<EInvoice/>", "a.pdf", true, DocumentKind::Xml, ""},
        {"an XML with a declaration", "<?xml version=\"1.0\"?><a/>", "a", true, DocumentKind::Xml,
         ""},
        {"a PNG named .xml", QByteArray("\x89PNG\r\n\x1a\n", 8), "a.xml", true, DocumentKind::Image,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kind = documentKindOf(c.bytes, c.fileName);
        ASSERT_EQ(kind.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(kind.value(), c.kind);
        } else {
            EXPECT_EQ(kind.error(), c.error);
        }
    }
    // Only a kind drawn as PDF says so; the others go on sheets as they are.
    EXPECT_TRUE(documentKindInfo(DocumentKind::Ofd).drawAsPdf);
    EXPECT_FALSE(documentKindInfo(DocumentKind::Pdf).drawAsPdf);
    EXPECT_FALSE(documentKindInfo(DocumentKind::Image).drawAsPdf);
    // Only a kind without pages states its invoice itself.
    EXPECT_TRUE(documentKindInfo(DocumentKind::Xml).readStated);
    EXPECT_FALSE(documentKindInfo(DocumentKind::Xml).open);
    EXPECT_FALSE(documentKindInfo(DocumentKind::Pdf).readStated);
}

}  // namespace
