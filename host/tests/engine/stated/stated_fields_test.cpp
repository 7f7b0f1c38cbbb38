#include "engine/stated/stated_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fp::engine {
namespace {

InvoiceReading codeReading(const std::string& type, double amount) {
    InvoiceReading reading;
    reading.recognized = true;
    reading.fields.type = type;
    reading.fields.code = type == "10" ? "033002000211" : "";
    reading.fields.number = "83089647";
    reading.fields.date = "2020-07-23";
    reading.fields.amount = amount;
    applyCodeFacts(reading);
    return reading;
}

std::string statementsOf(const InvoiceReading& reading) {
    std::string text;
    for (const auto& s : reading.statements)
        text += s.field + "|" + s.source + "|" + s.value + "\n";
    return text;
}

// The page checks statements against the code; the host states them plainly and never lets
// them change the code's fields. 价税合计 comes from the code where it carries it.
TEST(StatedFields, AreStatedForThePageAndGiveTheTotalWhereTheCodeDoesNot) {
    struct Case {
        const char* name;
        std::string type;
        double codeAmount;
        std::map<std::string, std::string> stated;
        std::string statements;
        std::optional<double> total;
        std::string totalSource;
    };
    const std::vector<Case> cases{
        {"classic: every statement, dates and amounts normalised, the stated total",
         "10",
         510.68,
         {{"original_invoice 发票号码", "83089647"},
          {"original_invoice 发票代码", "033002000211"},
          {"original_invoice 开票日期", "2020年07月23日"},
          {"original_invoice 合计金额", "510.68"},
          {"original_invoice 价税合计", "526"}},
         "价税合计|original_invoice 价税合计|526.00\n"
         "发票代码|original_invoice 发票代码|033002000211\n"
         "发票号码|original_invoice 发票号码|83089647\n"
         "合计金额|original_invoice 合计金额|510.68\n"
         "开票日期|original_invoice 开票日期|2020-07-23\n",
         526.00,
         "OFD内嵌数据"},
        {"classic: the total from amount and tax",
         "10",
         4197.17,
         {{"合计金额", "4197.17"}, {"合计税额", "251.83"}},
         "合计税额|合计税额|251.83\n合计金额|合计金额|4197.17\n",
         4449.00,
         "OFD内嵌数据"},
        {"fully digital: the code's total wins over the stated one",
         "32",
         4449.00,
         {{"价税合计", "4449.01"}},
         "价税合计|价税合计|4449.01\n",
         4449.00,
         "二维码"},
        {"an amount that is no amount is not stated", "10", 1, {{"合计金额", "abc"}}, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceReading reading = codeReading(c.type, c.codeAmount);
        const InvoiceFields before = reading.fields;
        applyStatedFields(c.stated, reading);
        EXPECT_EQ(statementsOf(reading), c.statements);
        ASSERT_EQ(reading.totalWithTax.has_value(), c.total.has_value());
        if (c.total) {
            EXPECT_NEAR(*reading.totalWithTax, *c.total, 1e-9);
        }
        EXPECT_EQ(reading.totalSource, c.totalSource);
        EXPECT_TRUE(reading.notes.empty());
        EXPECT_EQ(reading.fields.number, before.number);
        EXPECT_EQ(reading.fields.date, before.date);
        EXPECT_EQ(reading.fields.amount, before.amount);
    }
}

TEST(StatedFields, FillWhatTheCodeDoesNotCarryEvenWithoutACode) {
    InvoiceReading reading;
    applyStatedFields({{"发票号码", "1"},
                       {"销售方名称", "兰溪市悦济舫餐厅"},
                       {"original_invoice 销售方纳税人识别号", "92330781MA2EDMFU50"},
                       {"购买方纳税人识别号", "91320115MA202UKD7X"},
                       {"合计金额", "510.68"},
                       {"合计税额", "15.32"}},
                      reading);
    EXPECT_TRUE(reading.notes.empty());
    EXPECT_EQ(reading.parties.seller.name, "兰溪市悦济舫餐厅");
    EXPECT_EQ(reading.parties.seller.taxId, "92330781MA2EDMFU50");
    EXPECT_EQ(reading.parties.buyer.name, "");
    EXPECT_EQ(reading.parties.buyer.taxId, "91320115MA202UKD7X");
    EXPECT_EQ(reading.amountWithoutTax, 510.68);
    EXPECT_EQ(reading.taxAmount, 15.32);
}

// Which part is believed when several state one field, whatever order their names sort in.
TEST(StatedFields, TheAttachmentIsBelievedBeforeCustomDataAndCustomDataBeforeTags) {
    const std::pair<const char*, const char*> attachment{"original_invoice 销售方名称", "附件公司"};
    const std::pair<const char*, const char*> data{"销售方名称", "数据公司"};
    const std::pair<const char*, const char*> tag{"CustomTag 销售方名称", "标签公司"};
    const struct {
        std::map<std::string, std::string> stated;
        const char* seller;
    } cases[] = {
        {{attachment, data, tag}, "附件公司"},
        {{data, tag}, "数据公司"},
        {{attachment, tag}, "附件公司"},
        {{tag}, "标签公司"},
        {{attachment, {"销售方名称", ""}}, "附件公司"},
        {{{"original_invoice 销售方名称", ""}, data, tag}, "数据公司"},
    };
    for (const auto& c : cases) {
        InvoiceReading reading;
        applyStatedFields(c.stated, reading);
        EXPECT_EQ(reading.parties.seller.name, c.seller) << c.stated.size();
    }
}

}  // namespace
}  // namespace fp::engine
