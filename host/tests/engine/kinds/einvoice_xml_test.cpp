#include "engine/kinds/xml/einvoice_xml.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <string>

namespace fp::engine {
namespace {

// A 数电 invoice's XML, as the tax platform hands it out, with parts left to each case.
QByteArray einvoice(const std::string& header, const std::string& basic,
                    const std::string& supervision, const std::string& root = "EInvoice",
                    const std::string& xmlns = "") {
    return QByteArray::fromStdString(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + xmlns + ">" + "<Header>" + header +
        "</Header><EInvoiceData><SellerInformation><SellerIdNum>91110000MA01ABCD2X" +
        "</SellerIdNum><SellerName>北京某某科技有限公司</SellerName></SellerInformation>" +
        "<BuyerInformation><BuyerIdNum>91310000MA1FL0XX3Q</BuyerIdNum><BuyerName>上海某某" +
        "贸易有限公司</BuyerName></BuyerInformation><BasicInformation>" + basic +
        "</BasicInformation></EInvoiceData><TaxSupervisionInfo>" + supervision +
        "</TaxSupervisionInfo></" + root + ">");
}

const std::string kSpecial =
    "<EIid>24112000000048542163</EIid><InherentLabel><GeneralOrSpecialVAT><LabelCode>01"
    "</LabelCode><LabelName>增值税专用发票</LabelName></GeneralOrSpecialVAT></InherentLabel>";
const std::string kOrdinary =
    "<InherentLabel><GeneralOrSpecialVAT><LabelName>普通发票</LabelName></GeneralOrSpecialVAT>"
    "</InherentLabel>";
const std::string kAmounts =
    "<TotalAmWithoutTax>3937.17</TotalAmWithoutTax><TotalTaxAm>511.83</TotalTaxAm>"
    "<TotalTax-includedAmount>4449.00</TotalTax-includedAmount>"
    "<RequestTime>2024-05-27 09:00:00</RequestTime>";
const std::string kSupervision =
    "<InvoiceNumber>24112000000048542163</InvoiceNumber><IssueTime>2024-05-28 14:03:22"
    "</IssueTime>";

TEST(EInvoiceXml, ReadsTheStatedFieldsAndParties) {
    const struct {
        const char* name;
        QByteArray xml;
        std::string type, number, date;
        double amount;
    } cases[] = {
        {"special", einvoice(kSpecial, kAmounts, kSupervision), "31", "24112000000048542163",
         "2024-05-28", 4449.00},
        {"ordinary, in a namespace, with a byte-order mark",
         "\xEF\xBB\xBF" + einvoice(kOrdinary, kAmounts, kSupervision, "EInvoice",
                                   " xmlns=\"http://www.chinatax.gov.cn/eInvoice\""),
         "32", "24112000000048542163", "2024-05-28", 4449.00},
        {"prefixed namespace",
         einvoice(kOrdinary, kAmounts, kSupervision, "ns:EInvoice", " xmlns:ns=\"urn:x\""), "32",
         "24112000000048542163", "2024-05-28", 4449.00},
        {"number from the header, date from the request", einvoice(kSpecial, kAmounts, ""), "31",
         "24112000000048542163", "2024-05-27", 4449.00},
        {"red invoice keeps its sign",
         einvoice(kOrdinary,
                  "<TotalAmWithoutTax>-100.00</TotalAmWithoutTax><TotalTaxAm>-13.00</TotalTaxAm>"
                  "<TotalTax-includedAmount>-113.00</TotalTax-includedAmount>",
                  kSupervision),
         "32", "24112000000048542163", "2024-05-28", -113.00},
        {"no type label", einvoice("<EIid>1</EIid>", kAmounts, kSupervision), "",
         "24112000000048542163", "2024-05-28", 4449.00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readEInvoiceXml(c.xml);
        ASSERT_TRUE(read.ok()) << read.error();
        const EInvoiceData& data = read.value();
        EXPECT_EQ(data.fields.type, c.type);
        EXPECT_EQ(data.fields.number, c.number);
        EXPECT_EQ(data.fields.date, c.date);
        EXPECT_DOUBLE_EQ(data.fields.amount, c.amount);
        EXPECT_EQ(data.fields.code, "");
        EXPECT_EQ(data.fields.checkCode, "");
        EXPECT_EQ(data.seller.name, "北京某某科技有限公司");
        EXPECT_EQ(data.seller.taxId, "91110000MA01ABCD2X");
        EXPECT_EQ(data.buyer.name, "上海某某贸易有限公司");
        EXPECT_EQ(data.buyer.taxId, "91310000MA1FL0XX3Q");
        ASSERT_TRUE(data.amountWithoutTax && data.taxAmount);
        EXPECT_DOUBLE_EQ(*data.amountWithoutTax + *data.taxAmount, c.amount);
    }
}

TEST(EInvoiceXml, RefusesWhatIsNoInvoiceXml) {
    const struct {
        const char* name;
        QByteArray xml;
        const char* error;
    } cases[] = {
        {"another root", einvoice(kSpecial, kAmounts, kSupervision, "Invoice"), "不是发票数据文件"},
        {"not XML", "%PDF-1.7", "不是发票数据文件"},
        {"cut short", einvoice(kSpecial, kAmounts, kSupervision).left(200),
         "XML 格式错误: 第 2 行"},
        {"broken on its third line",
         "<?xml version=\"1.0\"?>\n<EInvoice>\n<Header></Heder>\n</EInvoice>",
         "XML 格式错误: 第 3 行"},
        {"empty", "", "不是发票数据文件"},
        {"nested beyond reason", QByteArray("<EInvoice>") + QByteArray("<a>").repeated(100),
         "不是发票数据文件"},
        {"no number", einvoice(kOrdinary, kAmounts, "<IssueTime>2024-05-28</IssueTime>"),
         "发票号码不能为空"},
        {"a number that is not digits",
         einvoice(kOrdinary, kAmounts,
                  "<InvoiceNumber>2411200000004854216X</InvoiceNumber><IssueTime>2024-05-28"
                  "</IssueTime>"),
         "发票号码格式不正确"},
        {"amount not a number",
         einvoice(kSpecial, "<TotalTax-includedAmount>4,449.00</TotalTax-includedAmount>",
                  kSupervision),
         "发票金额格式不正确"},
    };
    for (const auto& c : cases) {
        const auto read = readEInvoiceXml(c.xml);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace fp::engine
