#include "engine/sheets/summary_sheet.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/sheets/chinese_amount.h"
#include "engine/sheets/sheet_document.h"
#include "engine_fixtures.h"

using namespace fp::engine;

namespace {

TEST(ChineseCapitals, WritesAmountsAsFormsDo) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "零元整"},
        {5, "伍分"},
        {50, "伍角整"},
        {55, "伍角伍分"},
        {1000, "壹拾元整"},
        {10005, "壹佰元零伍分"},
        {100000000, "壹佰万元整"},
        {10001010, "壹拾万零壹拾元壹角整"},
        {1234507, "壹万贰仟叁佰肆拾伍元零柒分"},
        {100500, "壹仟零伍元整"},
        {105000, "壹仟零伍拾元整"},
        {1050000, "壹万零伍佰元整"},
        {123045, "壹仟贰佰叁拾元肆角伍分"},
        {10000000000, "壹亿元整"},
        {10000000100, "壹亿零壹元整"},
        {20100000000, "贰亿零壹佰万元整"},
        {-10000, "负壹佰元整"},
        {-1234507, "负壹万贰仟叁佰肆拾伍元零柒分"},
        {-5, "负伍分"},
    };
    for (const auto& [cents, words] : cases) {
        EXPECT_EQ(chineseCapitals(cents), words) << cents;
    }
    EXPECT_EQ(renminbiCapitals(1234507), "人民币壹万贰仟叁佰肆拾伍元零柒分");
    EXPECT_EQ(renminbiCapitals(-5), "人民币负伍分");
}

TEST(ChineseCapitals, FiguresAndCents) {
    const std::pair<double, std::int64_t> cents[] = {
        {12345.07, 1234507}, {0.05, 5}, {0.5, 50}, {100010.1, 10001010}, {-37.2, -3720}};
    for (const auto& [amount, want] : cents) EXPECT_EQ(centsOf(amount), want) << amount;
    const std::pair<std::int64_t, const char*> grouped[] = {{0, "0.00"},
                                                            {5, "0.05"},
                                                            {3720, "37.20"},
                                                            {1234507, "12,345.07"},
                                                            {100000000, "1,000,000.00"},
                                                            {-1234507, "-12,345.07"}};
    for (const auto& [value, want] : grouped) EXPECT_EQ(groupedAmount(value), want) << value;
}

TEST(SummarySheet, SplitsRowsSoTheLastSheetHoldsTheTotals) {
    using Pages = std::vector<std::pair<std::size_t, std::size_t>>;
    const struct {
        std::size_t rows;
        Pages pages;
    } cases[] = {
        {0, {{0, 0}}},
        {5, {{0, 5}}},
        {8, {{0, 8}}},
        {9, {{0, 8}, {8, 1}}},  // eight fit a sheet, but the last holds only eight
        {10, {{0, 9}, {9, 1}}},
        {20, {{0, 10}, {10, 9}, {19, 1}}},
        {25, {{0, 10}, {10, 10}, {20, 5}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summaryPages(c.rows, 10, 8), c.pages) << c.rows;
    }
}

// Invoices of every case: with and without amount, a long seller, a negative amount.
std::vector<SheetEntry> invoices(int count, const QByteArray& page) {
    std::vector<SheetEntry> entries;
    auto bytes = std::make_shared<const QByteArray>(page);
    for (int i = 0; i < count; ++i) {
        SheetEntry entry;
        entry.pages = {{bytes, DocumentKind::Pdf, 0}};
        entry.invoiceType = i % 3 == 0 ? "31" : "32";
        entry.summary.typeName = i % 3 == 0 ? "数电发票(增值税专用发票)" : "数电发票(普通发票)";
        entry.summary.category = i % 3 == 0 ? "专票" : "普票";
        entry.summary.invoiceNumber = "2532200000000" + std::to_string(1000000 + i);
        entry.summary.date = "2025-03-" + std::to_string(10 + i % 18);
        entry.summary.seller = i == 1
                                   ? "上海某某某某某某某某某某某某某某某某某某某某某某某某有限公司"
                                   : "销售方" + std::to_string(i);
        if (i != 4) entry.summary.cents = i == 7 ? -10000 : 10000 + i;
        // A classic invoice whose 价税合计 is not known counts its amount without tax.
        entry.summary.withoutTax = i == 9;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The summary sheets come first in the merged PDF, as text: the header, every row in print
// order with its number, "续表" and a subtotal on each continuation, the totals per type and
// in all, in figures and capitals, the papers' count and the signature lines.
TEST(SummarySheet, IsSearchableTextAtTheFrontOfTheMergedPdf) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "no pdftotext";
    SheetRequest request;
    request.entries = invoices(70, fixtures::pdf({{{595.28, 396.85}}}));
    request.summary = SummaryHeader{"", "张三", "财务部", "三月差旅"};
    auto built = buildSheetDocument(request);
    ASSERT_TRUE(built) << built.error();
    const SheetDocument& document = built.value();
    ASSERT_GE(document.summarySheets, 2u);
    EXPECT_EQ(document.placed.size(), document.summarySheets + 35);
    for (std::size_t i = 0; i < document.summarySheets; ++i) {
        EXPECT_TRUE(document.placed[i].empty());
        EXPECT_FALSE(document.landscape[i]);
    }
    const QStringList sheets = fixtures::pdfText(document.pdf).split('\f');
    ASSERT_GT(sheets.size(), static_cast<int>(document.summarySheets));
    const QString summary = sheets.mid(0, static_cast<int>(document.summarySheets)).join('\f');
    for (std::size_t i = 0; i < document.summarySheets; ++i) {
        const QString& sheet = sheets[static_cast<int>(i)];
        SCOPED_TRACE(i);
        EXPECT_TRUE(sheet.contains("发票汇总表"));
        EXPECT_EQ(sheet.contains("续表"), i > 0);
        EXPECT_TRUE(sheet.contains("报销人：张三"));
        EXPECT_TRUE(sheet.contains("部门：财务部"));
        EXPECT_TRUE(sheet.contains("事由：三月差旅"));
        EXPECT_TRUE(sheet.contains("本页小计"));
        for (const char* head : {"序号", "发票类型", "发票号码", "开票日期", "销售方", "金额"}) {
            EXPECT_TRUE(sheet.contains(head)) << head;
        }
        for (const char* name : {"报销人：", "部门负责人：", "财务审核：", "批准：", "日期："}) {
            EXPECT_TRUE(sheet.contains(name)) << name;
        }
    }
    // Every row once, in order.
    qsizetype at = 0;
    for (int i = 0; i < 70; ++i) {
        const QString number =
            QString::fromStdString("2532200000000" + std::to_string(1000000 + i));
        const qsizetype found = summary.indexOf(number, at);
        ASSERT_GE(found, 0) << i;
        EXPECT_EQ(summary.indexOf(number, found + 1), -1) << i;
        at = found;
    }
    EXPECT_TRUE(summary.contains("--"));
    EXPECT_EQ(summary.count("不含税"), 1);
    EXPECT_TRUE(summary.contains(QStringLiteral("不含税 100.09")));
    EXPECT_TRUE(summary.contains("-100.00"));
    // 69 amounts: 10000 each plus their index (without 4), one of them -100.00 instead of 100.07.
    std::int64_t total = 0;
    for (int i = 0; i < 70; ++i) {
        if (i != 4) total += i == 7 ? -10000 : 10000 + i;
    }
    const QString last = sheets[static_cast<int>(document.summarySheets) - 1];
    EXPECT_TRUE(last.contains(QString::fromStdString(groupedAmount(total))));
    EXPECT_TRUE(last.contains(QString::fromStdString(renminbiCapitals(total))));
    EXPECT_TRUE(last.contains("附单据 70 张"));
    EXPECT_TRUE(last.contains("无金额"));
    EXPECT_TRUE(last.contains("专票 24 张"));
    EXPECT_TRUE(last.contains("普票 46 张"));
    // The invoices' sheets follow: none of the form's text is on them.
    EXPECT_FALSE(sheets[static_cast<int>(document.summarySheets)].contains("发票汇总表"));
}

}  // namespace
