#include "core/workbook/workbook.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <string>

namespace fp {
namespace {

using Kind = WorkbookColumn::Kind;

// The workbook's XML parts by name.
std::map<std::string, std::string> partsOf(const QByteArray& xlsx) {
    std::map<std::string, std::string> parts;
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xlsx");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return parts;
    file.write(xlsx);
    file.close();
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        std::string data(stat.size, '\0');
        zip_fread(entry, data.data(), stat.size);
        zip_fclose(entry);
        parts[stat.name] = data;
    }
    zip_close(archive);
    return parts;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::vector<WorkbookSheet> invoiceList() {
    WorkbookSheet list;
    list.name = "发票统计";
    list.columns = {{"备注", Kind::Text},   {"文件名", Kind::Text},   {"发票号码", Kind::Text},
                    {"金额", Kind::Amount}, {"开票日期", Kind::Date}, {"销售方名称", Kind::Text}};
    list.rows = {
        {std::monostate(), std::string("a.pdf"), std::string("00012345678901234567"), 37.2,
         std::string("2025-03-15"), std::string("上海某某科技有限公司")},
        {std::monostate(), std::string("b.pdf"), std::string("00000001"), 1234.5,
         std::string("20250316"), std::string("北京")},
        {std::monostate(), std::string("unread.png"), std::string(), std::monostate(),
         std::string(), std::string()},
    };
    list.filter = true;
    list.totalsLabel = "合计";
    WorkbookSheet summary;
    summary.name = "汇总";
    summary.columns = {{"票种", Kind::Text}, {"张数", Kind::Count}, {"金额", Kind::Amount}};
    summary.rows = {{std::string("普票"), 2.0, 1271.7}, {std::string("合计"), 3.0, 1271.7}};
    return {list, summary};
}

// What an accountant's spreadsheet shows: widths fitting the content, amounts as numbers with
// two decimals, dates as dates, the header frozen with a filter, a totals row, and 汇总.
TEST(Workbook, WritesWhatAnAccountantNeeds) {
    auto written = writeWorkbook(invoiceList());
    ASSERT_TRUE(written) << written.error();
    auto parts = partsOf(written.value());
    ASSERT_TRUE(parts.count("xl/workbook.xml"));
    const std::string& book = parts["xl/workbook.xml"];
    EXPECT_LT(book.find("name=\"发票统计\""), book.find("name=\"汇总\""));
    const std::string& list = parts["xl/worksheets/sheet1.xml"];
    const std::string& styles = parts["xl/styles.xml"];
    // Frozen under the header, filter over the header and the rows (not the totals).
    EXPECT_NE(
        list.find(
            "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"),
        std::string::npos)
        << list;
    EXPECT_NE(list.find("<autoFilter ref=\"A1:F4\"/>"), std::string::npos);
    EXPECT_NE(book.find("_xlnm._FilterDatabase"), std::string::npos);
    // Widths by content: the seller's ten Chinese characters are 22 wide, the file name's
    // column at least its head (6 + 2 for the filter button).
    EXPECT_NE(list.find("<col min=\"6\" max=\"6\" width=\"22.7109375\""), std::string::npos)
        << list;
    EXPECT_NE(list.find("<col min=\"3\" max=\"3\" width=\"22.7109375\""), std::string::npos);
    // Number formats: two decimals with grouping, and dates.
    EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos);
    EXPECT_NE(styles.find("formatCode=\"yyyy-mm-dd\""), std::string::npos);
    // 37.2 is a number cell; 2025-03-15 is the serial 45731; a date in another form stays text.
    EXPECT_TRUE(QString::fromStdString(list).contains(
        QRegularExpression("<c r=\"D2\" s=\"\\d+\"><v>37.2</v></c>")));
    EXPECT_TRUE(QString::fromStdString(list).contains(
        QRegularExpression("<c r=\"E2\" s=\"\\d+\"><v>45731</v></c>")));
    EXPECT_TRUE(QString::fromStdString(list).contains(QRegularExpression("<c r=\"E3\" t=\"s\">")));
    // Codes and numbers stay text.
    EXPECT_TRUE(QString::fromStdString(list).contains(QRegularExpression("<c r=\"C2\" t=\"s\">")));
    // Totals: the label, the count, and the sum of the amounts as a formula with its value.
    EXPECT_TRUE(QString::fromStdString(list).contains(
        QRegularExpression("<c r=\"D5\" s=\"\\d+\"><f>SUM\\(D2:D4\\)</f><v>1271.7</v></c>")))
        << list;
    EXPECT_NE(parts["xl/sharedStrings.xml"].find("共 3 张"), std::string::npos);
    EXPECT_NE(parts["xl/sharedStrings.xml"].find("合计"), std::string::npos);
    // 汇总: counts and amounts as numbers, no filter.
    const std::string& summary = parts["xl/worksheets/sheet2.xml"];
    EXPECT_TRUE(
        QString::fromStdString(summary).contains(QRegularExpression("<c r=\"B2\"><v>2</v></c>")))
        << summary;
    EXPECT_EQ(count(summary, "autoFilter"), 0);
    EXPECT_EQ(count(summary, "pane"), 0);
}

TEST(Workbook, ColumnWidthsCountChineseCharactersDouble) {
    const std::pair<std::string, double> cases[] = {
        {"", 6},
        {"ab", 6},
        {"2025-03-15", 12},
        {"发票号码", 10},
        {"上海某某科技有限公司", 22},
        {std::string(100, 'x'), 60},
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(columnWidthFor(text), width) << text;
}

TEST(Workbook, AnInvalidSheetNameFailsWithTheLibrarysReason) {
    WorkbookSheet sheet;
    sheet.name = "a/b";
    auto written = writeWorkbook({sheet});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("生成表格失败: ", 0), 0u) << written.error();
}

}  // namespace
}  // namespace fp
