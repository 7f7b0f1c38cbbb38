#include "engine/stated/stated_fields.h"

#include <gtest/gtest.h>

#include <map>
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
    return reading;
}

TEST(StatedFields, AreCheckedAgainstTheCodeWhichAlwaysWins) {
    struct Case {
        const char* name;
        std::string type;
        double codeAmount;
        std::map<std::string, std::string> stated;
        std::vector<std::string> mismatches;
        std::vector<std::string> inNotes;
    };
    const std::vector<Case> cases{
        {"classic: all agree, the code carries the total without tax",
         "10",
         510.68,
         {{"original_invoice 发票号码", "83089647"},
          {"original_invoice 发票代码", "033002000211"},
          {"original_invoice 开票日期", "2020年07月23日"},
          {"original_invoice 合计金额", "510.68"},
          {"original_invoice 价税合计", "526.00"}},
         {},
         {}},
        {"fully digital: total with tax from amount and tax",
         "31",
         4449.00,
         {{"发票号码", "83089647"}, {"合计金额", "4197.17"}, {"合计税额", "251.83"}},
         {},
         {}},
        {"fully digital: a stated total with tax that differs",
         "32",
         4449.00,
         {{"价税合计", "4449.01"}, {"合计金额", "4197.17"}, {"合计税额", "251.83"}},
         {"金额"},
         {"金额 4449.01 与二维码 4449.00"}},
        {"a date that differs",
         "10",
         1,
         {{"开票日期", "2020-07-22"}},
         {"开票日期"},
         {"2020-07-22"}},
        {"number and code that differ: both noted, only the number a mismatch",
         "10",
         1,
         {{"发票号码", "99999999"}, {"original_invoice 发票代码", "1"}},
         {"发票号码"},
         {"发票号码 99999999", "original_invoice 发票代码 1 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceReading reading = codeReading(c.type, c.codeAmount);
        const InvoiceFields before = reading.fields;
        applyStatedFields(c.stated, reading);
        EXPECT_EQ(reading.mismatches, c.mismatches);
        std::string notes;
        for (const auto& note : reading.notes) notes += note + "\n";
        EXPECT_EQ(reading.notes.empty(), c.inNotes.empty()) << notes;
        for (const auto& part : c.inNotes) EXPECT_NE(notes.find(part), std::string::npos) << notes;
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
    EXPECT_TRUE(reading.mismatches.empty());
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
