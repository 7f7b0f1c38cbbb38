#include "engine/stated/pdf_page_facts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "text_fixtures.h"

using namespace fp::engine;
using fixtures::PlacedText;
using fixtures::runsPdf;

namespace {

PdfPageFacts factsOf(const std::vector<PlacedText>& runs) {
    return readPdfPageFacts(firstPageGlyphs(runsPdf(runs)));
}

// A line of body text at `y`; a title is the same text set larger.
PlacedText line(const char* text, double y, double x = 40) {
    return {QString::fromUtf8(text), {x, y}};
}
PlacedText title(const char* text, double y) {
    return {QString::fromUtf8(text), {200, y}, 20, false, 20};
}

TEST(PdfPageFacts, ReadTheTotalWithTaxOnlyWithoutDoubt) {
    const struct {
        const char* what;
        std::vector<PlacedText> runs;
        std::optional<double> total;
    } cases[] = {
        {"数电: the figure after （小写） on the row of 价税合计",
         {line("价税合计（大写）叁拾元叁角壹分", 300), line("（小写）¥30.31", 300, 400)},
         30.31},
        {"classic: ASCII brackets, the other yen sign, thousands and a blank",
         {line("价税合计(大写)壹仟贰佰叁拾肆元伍角", 300), line("(小写)￥ 1,234.50", 300, 420)},
         1234.50},
        {"red-letter: the sign kept",
         {line("价税合计（大写）（负数）叁拾元 （小写）¥-30.31", 300)},
         -30.31},
        {"red-letter: the sign before the yen sign",
         {line("价税合计（大写）（负数）叁拾元 （小写）-¥30.31", 300)},
         -30.31},
        {"a fiscal receipt's 金额合计", {line("金额合计（小写）：¥25.00", 300)}, 25.00},
        {"a fiscal receipt's 金额合计 without the yen sign",
         {line("金额合计（大写）贰拾伍元整", 300), line("（小写）25.00", 300, 400)},
         25.00},
        {"价税合计 without the yen sign: in doubt",
         {line("价税合计（大写）叁拾元叁角壹分（小写）30.31", 300)},
         std::nullopt},
        {"no （小写） on the row", {line("价税合计 ¥30.31", 300)}, std::nullopt},
        {"the figure on another row",
         {line("价税合计（大写）叁拾元（小写）", 300), line("¥30.31", 330)},
         std::nullopt},
        {"two rows that disagree",
         {line("价税合计（小写）¥30.31", 300), line("价税合计（小写）¥31.30", 340)},
         std::nullopt},
        {"two rows that agree",
         {line("价税合计（小写）¥30.31", 300), line("价税合计（小写）¥30.31", 340)},
         30.31},
        {"a figure cut off into more digits", {line("价税合计（小写）¥30.315", 300)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto facts = factsOf(c.runs);
        ASSERT_EQ(facts.totalWithTax.has_value(), c.total.has_value());
        if (c.total) {
            EXPECT_DOUBLE_EQ(*facts.totalWithTax, *c.total);
        }
    }
}

TEST(PdfPageFacts, TellRedLetterTitlesAndNameTheOriginal) {
    const struct {
        const char* what;
        std::vector<PlacedText> runs;
        bool red;
        std::string original;
    } cases[] = {
        {"红字 in a title", {title("电子发票（红字）", 40), line("项目名称 金额", 200)}, true, ""},
        {"销项负数 set large", {title("销项负数", 40), line("项目名称 金额", 200)}, true, ""},
        {"红字 beside 发票 at the body's size",
         {line("电子发票（红字）", 40, 200), line("项目名称 金额", 200)},
         true,
         ""},
        {"a special invoice's remark naming its 红字 form is no title",
         {title("电子专用发票", 40),
          line("开具红字增值税专用发票信息表编号3100001234567890 对应正数发票代码:031001900111号码:"
               "26047027",
               400)},
         false,
         "26047027"},
        {"a classic red invoice's remark",
         {title("电子普通发票", 40), line("对应正数发票代码:044001709112号码:26047027", 400)},
         false,
         "26047027"},
        {"a 数电 red invoice's remark",
         {title("电子发票（普通发票）", 40),
          line("被红冲蓝字数电发票号码：24112000000048542163", 400),
          line("红字发票信息确认单编号：1234", 420)},
         false,
         "24112000000048542163"},
        {"a discount line is no red-letter invoice",
         {title("电子发票（普通发票）", 40), line("折扣 -10.00", 200), line("负数行", 220)},
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto facts = factsOf(c.runs);
        EXPECT_EQ(facts.redTitle, c.red);
        EXPECT_EQ(facts.originalNumber, c.original);
    }
}

TEST(PdfPageFacts, RecogniseTripSheetsOfOnePlatform) {
    const struct {
        const char* what;
        std::vector<PlacedText> runs;
        std::string platform;
        std::optional<double> trip;
    } cases[] = {
        {"滴滴: title, trips and total",
         {title("滴滴出行-行程单", 40), line("1 快车 2024-05-01 北京南站-国贸 30.31元", 200),
          line("共2笔行程，合计58.10元", 260)},
         "滴滴",
         58.10},
        {"高德: 合计金额 with the yen sign",
         {title("高德地图打车 行程单", 40), line("合计金额：¥ 41.00", 260)},
         "高德",
         41.00},
        {"an air itinerary's 客票行程单 is no trip sheet",
         {title("航空运输电子客票行程单", 40), line("滴滴 合计 58.10 元", 260)},
         "滴滴",
         std::nullopt},
        {"行程单 only in small print",
         {line("滴滴出行 行程单", 40), line("合计58.10元", 260)},
         "滴滴",
         std::nullopt},
        {"two platforms named: neither",
         {title("滴滴出行-行程单", 40), line("高德 合计58.10元", 260)},
         "",
         std::nullopt},
        {"an invoice of the platform: the platform, no trip sheet",
         {title("电子普通发票", 40), line("销售方 名称：北京小桔科技有限公司", 300)},
         "滴滴",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto facts = factsOf(c.runs);
        EXPECT_EQ(facts.platform, c.platform);
        ASSERT_EQ(facts.tripSheetTotal.has_value(), c.trip.has_value());
        if (c.trip) {
            EXPECT_DOUBLE_EQ(*facts.tripSheetTotal, *c.trip);
        }
    }
}

// Every sample PDF: 价税合计 from its text stays empty or is right. The classic ones' codes carry
// the amount without tax; each total here is that amount with its invoice's tax rate.
TEST(PdfPageFactsSamples, TotalWithTaxIsEmptyOrRight) {
    const std::map<std::string, std::optional<double>> expected{
        {"blockchain_sz_a4_landscape.pdf", 962.00},  // its link: 96200 fen
        {"broken_missing_length.pdf", std::nullopt},
        {"corrupt_garbage.pdf", std::nullopt},
        {"nonin_expense_form_2p.pdf", std::nullopt},
        {"rotated_air_eticket_sample.pdf", std::nullopt},
        {"sd_normal_tiny_qr_image.pdf", 30.00},   // 数电: the code's 30.00
        {"sd_special_lodging_2026.pdf", 268.00},  // 数电: the code's 268.00
        {"sd_special_ofd2pdf_bigpage.pdf", std::nullopt},
        {"toll_e_2020_guangdong.pdf", 2.74},   // 2.66 at 3 %
        {"vat_e_2018_didi.pdf", 756.63},       // 734.59 at 3 %
        {"vat_e_2019_tianjin.pdf", 16.00},     // 15.53 at 3 %
        {"vat_e_2020_itext.pdf", 75.00},       // 66.37 at 13 %
        {"vat_e_2p_with_list.pdf", 533.91},    // 472.49 at 13 %
        {"vat_e_catering_2022.pdf", 1308.00},  // 1233.96 at 6 %
    };
    const QDir dir(QStringLiteral(FP_SAMPLES_DIR));
    const QStringList names = dir.entryList({QStringLiteral("*.pdf")}, QDir::Files);
    if (names.isEmpty()) GTEST_SKIP() << "no sample invoices in " << FP_SAMPLES_DIR;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto want = expected.find(name.toStdString());
        ASSERT_NE(want, expected.end()) << "no entry";
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto facts = readPdfPageFacts(firstPageGlyphs(file.readAll()));
        ASSERT_EQ(facts.totalWithTax.has_value(), want->second.has_value());
        if (want->second) {
            EXPECT_DOUBLE_EQ(*facts.totalWithTax, *want->second);
        }
        EXPECT_FALSE(facts.redTitle);
        EXPECT_FALSE(facts.tripSheetTotal);
    }
}

}  // namespace
