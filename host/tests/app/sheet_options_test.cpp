#include "app/sheet_options.h"

#include <gtest/gtest.h>

#include "app/workbook_json.h"

namespace fp {
namespace {

using engine::CellLine;
using engine::PageFit;
using engine::Paper;
using engine::SheetKind;
using engine::SheetPreset;

TEST(SheetOptions, ReadTheLayoutAsAPresetNameOrTheWholeValue) {
    const struct {
        const char* text;
        engine::SheetLayout layout;
    } cases[] = {
        {"dual", engine::presetLayout(SheetPreset::Dual)},
        {"quad", engine::presetLayout(SheetPreset::Quad)},
        {"six", engine::presetLayout(SheetPreset::Six)},
        {"a5-single", engine::presetLayout(SheetPreset::A5Single)},
        {"anything", engine::presetLayout(SheetPreset::Dual)},
        {R"({"layout":"single"})", engine::presetLayout(SheetPreset::Single)},
        {R"({"layout":"eight"})", engine::presetLayout(SheetPreset::Eight)},
        {R"({})", engine::presetLayout(SheetPreset::Dual)},
    };
    for (const auto& c : cases) {
        auto options = sheetOptionsFrom(c.text);
        ASSERT_TRUE(options) << c.text;
        EXPECT_EQ(options.value().layout, c.layout) << c.text;
    }
    auto custom = sheetOptionsFrom(
        R"({"layout":{"paper":"Letter","landscape":true,"rows":9,"columns":2.4,"margin":-3,)"
        R"("gap":6,"turn":true,"fit":"actual","line":"cut","numbering":true},"unknownLater":1})");
    ASSERT_TRUE(custom) << custom.error();
    const engine::SheetLayout& layout = custom.value().layout;
    EXPECT_EQ(layout.paper, Paper::Letter);
    EXPECT_TRUE(layout.landscape);
    EXPECT_EQ(layout.rows, 6);
    EXPECT_EQ(layout.columns, 2);
    EXPECT_EQ(layout.marginMm, 0);
    EXPECT_EQ(layout.gapMm, 6);
    EXPECT_TRUE(layout.turn);
    EXPECT_EQ(layout.fit, PageFit::ActualSize);
    EXPECT_EQ(layout.line, CellLine::CutLine);
    EXPECT_TRUE(layout.numbering);
    EXPECT_EQ(layoutFromJson(layoutToJson(layout)).value(), layout);
}

TEST(SheetOptions, ReadTheSwitchesKindsSummaryAndInvoices) {
    auto options = sheetOptionsFrom(
        R"({"layout":"six","cutLines":true,"numbering":true,"byKind":true,)"
        R"("kindLayouts":{"ticket":"eight","page":{"rows":1},"later":"dual"},)"
        R"("summary":{"title":"汇总","person":"张三","department":"财务部","purpose":"出差"},)"
        R"j("invoices":{"f1":{"type":"32","typeName":"数电发票(普通发票)","category":"普票",)j"
        R"("number":"1","date":"2024-05-01","seller":"甲","amount":12.345,"withoutTax":true},)"
        R"("f2":{"amount":null}}})");
    ASSERT_TRUE(options) << options.error();
    const SheetOptions& o = options.value();
    EXPECT_TRUE(o.cutLines && o.numbering && o.byKind);
    EXPECT_EQ(o.kindLayouts.size(), 2u);
    EXPECT_EQ(o.kindLayouts.at(SheetKind::Ticket), engine::presetLayout(SheetPreset::Eight));
    EXPECT_EQ(o.kindLayouts.at(SheetKind::FullPage).rows, 1);
    ASSERT_TRUE(o.summary);
    EXPECT_EQ(o.summary->person, "张三");
    EXPECT_EQ(o.invoices.at("f1").invoiceType, "32");
    EXPECT_EQ(o.invoices.at("f1").row.category, "普票");
    EXPECT_EQ(o.invoices.at("f1").row.cents, 1235);
    EXPECT_TRUE(o.invoices.at("f1").row.withoutTax);
    EXPECT_FALSE(o.invoices.at("f2").row.cents);
    EXPECT_FALSE(o.invoices.at("f2").row.withoutTax);
    // The switches over a layout: cut lines replace its line, no lines leave all out.
    const auto dual = engine::presetLayout(SheetPreset::Dual);
    EXPECT_EQ(withSwitches(dual, o, true).line, CellLine::CutLine);
    EXPECT_TRUE(withSwitches(dual, o, true).numbering);
    EXPECT_EQ(withSwitches(dual, o, false).line, CellLine::None);
    SheetOptions off;
    auto cut = dual;
    cut.line = CellLine::CutLine;
    EXPECT_EQ(withSwitches(cut, off, true).line, CellLine::Divider);
}

TEST(SheetOptions, RefuseJsonOfTheWrongShape) {
    for (const char* text : {
             R"({"layout":3})",
             R"({"layout":{"paper":"A7"}})",
             R"({"layout":{"rows":"2"}})",
             R"({"layout":{"fit":"shrink"}})",
             R"({"cutLines":"yes"})",
             R"({"kindLayouts":[]})",
             R"({"summary":{"person":5}})",
             R"({"invoices":{"f1":{"amount":"12"}}})",
             R"({"invoices":{"f1":{"withoutTax":"yes"}}})",
             R"({"invoices":[]})",
             R"({broken)",
         }) {
        auto options = sheetOptionsFrom(text);
        ASSERT_FALSE(options) << text;
        EXPECT_EQ(options.error().rfind("排版设置无效: ", 0), 0u) << options.error();
    }
}

TEST(WorkbookJson, ReadsTheTablesAndRefusesOtherShapes) {
    auto sheets = workbookFromJson(
        R"({"sheets":[{"name":"发票统计","columns":[{"head":"金额","kind":"amount"},{"head":"x"}],)"
        R"("rows":[[1.5,"a"],[null,"b"]],"filter":true,"totals":"合计"}]})");
    ASSERT_TRUE(sheets) << sheets.error();
    ASSERT_EQ(sheets.value().size(), 1u);
    const WorkbookSheet& sheet = sheets.value()[0];
    EXPECT_EQ(sheet.columns[0].kind, WorkbookColumn::Kind::Amount);
    EXPECT_EQ(sheet.columns[1].kind, WorkbookColumn::Kind::Text);
    EXPECT_EQ(std::get<double>(sheet.rows[0][0]), 1.5);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sheet.rows[1][0]));
    EXPECT_TRUE(sheet.filter);
    EXPECT_EQ(sheet.totalsLabel, "合计");
    for (const char* text :
         {R"({"sheets":[]})", R"({"sheets":[{"columns":[],"rows":[]}]})",
          R"({"sheets":[{"name":"a","columns":[{"head":"b","kind":"money"}],"rows":[]}]})",
          R"({"sheets":[{"name":"a","columns":[],"rows":[[true]]}]})", "[]"}) {
        auto refused = workbookFromJson(text);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().rfind("表格数据无效: ", 0), 0u) << refused.error();
    }
}

}  // namespace
}  // namespace fp
