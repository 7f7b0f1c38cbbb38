#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/recognition/invoice_payload.h"

using fp::engine::InvoiceFields;
using fp::engine::parseInvoiceQr;
using fp::engine::PayloadOutcome;
using fp::engine::QrScan;
using fp::engine::readInvoicePayload;
using fp::engine::ScanPlace;

namespace {

const std::string kNotFound = "未识别到发票二维码";
const std::string kFieldCount = "发票二维码字段数量不足";

// The date rules, through a payload whose other fields are valid.
TEST(ParseInvoiceQr, NormalisesTheDate) {
    const struct {
        std::string field;
        std::string date;
    } cases[] = {
        {"20240105", "2024-01-05"},
        {" 20240105 ", "2024-01-05"},
        {"\xE3\x80\x80"
         "20240105\xC2\xA0",
         "2024-01-05"},  // ideographic space, no-break space
        {"\xEF\xBB\xBF"
         "20240105\xE2\x80\xA8",
         "2024-01-05"},  // BOM, line separator
        {"20240231", "2024-02-31"},
        {"00001231", "0000-12-31"},
        {"2024-01-05", "2024-01-05"},
        {"2024105", "2024105"},
        {"2024年1月5日", "2024年1月5日"},
        {"２０２４０１０５", "２０２４０１０５"},  // full-width digits are not ASCII digits
        {"\xC2\x85"
         "20240105",
         "\xC2\x85"
         "20240105"},  // NEL is no white space to the page
    };
    for (const auto& c : cases) {
        const auto fields = parseInvoiceQr("01,04,1,2,3," + c.field);
        ASSERT_TRUE(fields.ok()) << c.field << ": " << fields.error();
        EXPECT_EQ(fields.value().date, c.date) << c.field;
    }
}

TEST(ParseInvoiceQr, ReadsTheAmount) {
    const struct {
        std::string field;
        double amount;
    } cases[] = {
        {"1234.50", 1234.5},
        {"-88.00", -88},
        {"1e3", 1000},
        {"+2.5", 2.5},
        {".5", 0.5},
        {"7.", 7},
        {" 66.37 ", 66.37},
        {"0", 0},
        {"1E-2", 0.01},
        {"1e-400", 0},
        {"-0." + std::string(400, '0') + "1", 0},  // far below the smallest double
        {"1e-99999999999999999999", 0},
        {"00012", 12},
    };
    for (const auto& c : cases) {
        const auto fields = parseInvoiceQr("01,04,1,2," + c.field + ",20240105");
        ASSERT_TRUE(fields.ok()) << c.field << ": " << fields.error();
        EXPECT_DOUBLE_EQ(fields.value().amount, c.amount) << c.field;
    }
}

TEST(ParseInvoiceQr, RefusesAmountsThatAreNoDecimalNumber) {
    for (const std::string field : {"",
                                    "  ",
                                    "1_234.50",
                                    "¥12",
                                    "12元",
                                    "abc",
                                    "0x10",
                                    "Infinity",
                                    "1e400",
                                    "NaN",
                                    "1 2",
                                    "+",
                                    "-",
                                    ".",
                                    "1e",
                                    "1e+",
                                    "e5",
                                    "--1",
                                    "1.2.3",
                                    "１２",
                                    "1e99999999999999999999",
                                    "10e99999999999999999999"}) {
        const auto fields = parseInvoiceQr("01,04,1,2," + field + ",20240105");
        ASSERT_FALSE(fields.ok()) << field;
        EXPECT_EQ(fields.error(), "发票金额格式不正确") << field;
    }
}

TEST(ParseInvoiceQr, ReadsWholePayloads) {
    const std::string classic =
        "01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,";
    auto fields = parseInvoiceQr(classic);
    ASSERT_TRUE(fields.ok()) << fields.error();
    EXPECT_EQ(fields.value().type, "10");
    EXPECT_EQ(fields.value().code, "061002001211");
    EXPECT_EQ(fields.value().date, "2020-12-11");
    EXPECT_EQ(fields.value().number, "90466354");
    EXPECT_DOUBLE_EQ(fields.value().amount, 66.37);
    EXPECT_EQ(fields.value().checkCode, "59832086882493531265");
    EXPECT_EQ(fields.value().qrText, classic);

    // Six fields, empty type and code, blanks around fields, nothing read after position 6.
    fields = parseInvoiceQr("01,,,12345678,10,20240105");
    ASSERT_TRUE(fields.ok());
    EXPECT_EQ(fields.value().type, "");
    EXPECT_EQ(fields.value().code, "");
    EXPECT_EQ(fields.value().checkCode, "");
    fields = parseInvoiceQr("01,32, ,24952000000029282138,166.84,20240311, ,6C1E");
    ASSERT_TRUE(fields.ok());
    EXPECT_EQ(fields.value().code, "");
    EXPECT_EQ(fields.value().number, "24952000000029282138");
    EXPECT_EQ(fields.value().checkCode, "");
    fields = parseInvoiceQr("01,04,1,2,3,20240105,CHECK,EXTRA,MORE");
    ASSERT_TRUE(fields.ok());
    EXPECT_EQ(fields.value().checkCode, "CHECK");
}

// Railway e-tickets carry a 20-digit ticket number where classic invoices carry their code;
// six-field payloads whose third field is a 10 to 12 digit code stay classic.
TEST(ParseInvoiceQr, ReadsRailwayTicketsByTheirOwnLayout) {
    const struct {
        std::string text;
        std::string type, code, number, date, checkCode;
        double amount;
    } cases[] = {
        {"01,10,22119130671000000049,166.05,20220317,b2b2", "51", "", "22119130671000000049",
         "2022-03-17", "", 166.05},
        {"01,10, 22119130671000000049 ,-5,20220317,x", "51", "", "22119130671000000049",
         "2022-03-17", "", -5},
        // Classic six fields: code, number, amount, date.
        {"01,10,061002001211,90466354,66.37,20201211", "10", "061002001211", "90466354",
         "2020-12-11", "", 66.37},
        // 19 or 21 digits, or no amount in the fourth field: not the railway layout.
        {"01,10,2211913067100000004,166.05,20220317,b2b2", "10", "2211913067100000004", "166.05",
         "b2b2", "", 20220317},
        {"01,10,22119130671000000049,12AB,20220317,20220317", "10", "22119130671000000049", "12AB",
         "2022-03-17", "", 20220317},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fields = parseInvoiceQr(c.text);
        ASSERT_TRUE(fields.ok()) << fields.error();
        EXPECT_EQ(fields.value().type, c.type);
        EXPECT_EQ(fields.value().code, c.code);
        EXPECT_EQ(fields.value().number, c.number);
        EXPECT_EQ(fields.value().date, c.date);
        EXPECT_EQ(fields.value().checkCode, c.checkCode);
        EXPECT_DOUBLE_EQ(fields.value().amount, c.amount);
    }
    // The ticket's own date and amount rules still hold.
    EXPECT_EQ(parseInvoiceQr("01,10,22119130671000000049,166.05,20221317,x").error(),
              "开票日期不是有效日期");
}

TEST(ParseInvoiceQr, NamesTheFirstFailingCheck) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"01,04,1,2,3", kFieldCount},
        {"https://example.invalid/verify?hash=1", kFieldCount},
        {"", kFieldCount},
        {"01,04,1,,3,20241301", "开票日期不是有效日期"},  // the date before the number
        {"01,04,1,,3,20240001", "开票日期不是有效日期"},
        {"01,04,1,,3,20240100", "开票日期不是有效日期"},
        {"01,04,1,,3,20240132", "开票日期不是有效日期"},
        {"01,04,1,,3,", "开票日期不能为空"},
        {"01,04,1,,3,\xE3\x80\x80", "开票日期不能为空"},
        {"01,04,1,,3,20240105", "发票号码不能为空"},
        {"01,04,1,  ,x,20240105", "发票号码不能为空"},  // the number before the amount
        {"01,04,1,2,,20240105", "发票金额格式不正确"},
        {"01,04,1,2,\"1,234.50\",20240105", "发票金额格式不正确"},
    };
    for (const auto& c : cases) {
        const auto fields = parseInvoiceQr(c.text);
        ASSERT_FALSE(fields.ok()) << c.text;
        EXPECT_EQ(fields.error(), c.error) << c.text;
    }
}

struct PayloadCase {
    std::string name;
    std::string text;
    ScanPlace place;
    bool ok;
    std::string number = "";  // when ok
    double amount = 0;        // when ok
    std::string error = "";   // when not
    std::string why = "";     // when refused far from the corner: in the detail
};

const std::string kBlockchain = "https://bcfp.shenzhen.chinatax.gov.cn/verify/scan";
const std::string kRailway = "01,10,22119130671000000049,166.05,20220317,b2b2";
const std::string kClassic =
    "01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,";

TEST(ReadInvoicePayload, AppliesTheRulesOfWhereTheCodeWasFound) {
    const std::vector<PayloadCase> cases = {
        {"classic, top left", kClassic, ScanPlace::TopLeft, true, "90466354", 66.37},
        {"classic, whole page", kClassic, ScanPlace::WholePage, true, "90466354", 66.37},
        {"classic, turned", kClassic, ScanPlace::Turned, true, "90466354", 66.37},
        {"railway, top left", kRailway, ScanPlace::TopLeft, true, "22119130671000000049", 166.05},
        {"railway, whole page", kRailway, ScanPlace::WholePage, true, "22119130671000000049",
         166.05},
        {"itinerary sample (19-digit number)", "01,61,,9223372036854775807,620,20210728,,7890",
         ScanPlace::WholePage, true, "9223372036854775807", 620},
        {"written date, far", "01,32,,24952000000029282138,166.84,2024-03-11,,6C1E",
         ScanPlace::WholePage, true, "24952000000029282138", 166.84},
        {"date in characters: fine top left", "01,10,1,12345678,10,2024年3月11日",
         ScanPlace::TopLeft, true, "12345678", 10},
        {"date in characters: no date far", "01,10,1,12345678,10,2024年3月11日",
         ScanPlace::WholePage, false, "", 0, kNotFound, "开票日期"},
        {"written month 13, far", "01,10,1,12345678,10,2024-13-11", ScanPlace::WholePage, false, "",
         0, kNotFound, "开票日期"},
        {"written day 32, far", "01,10,1,12345678,10,2024-01-32", ScanPlace::WholePage, false, "",
         0, kNotFound, "开票日期"},
        {"three decimals, far", "01,10,1,12345678,10.005,20240311", ScanPlace::WholePage, false, "",
         0, kNotFound, "金额"},
        {"three decimals, top left", "01,10,1,12345678,10.005,20240311", ScanPlace::TopLeft, true,
         "12345678", 10.005},
        {"largest amount, far", "01,10,1,12345678,99999999.99,20240311", ScanPlace::WholePage, true,
         "12345678", 99999999.99},
        {"a hundred million, far", "01,10,1,12345678,100000000,20240311", ScanPlace::WholePage,
         false, "", 0, kNotFound, "金额"},
        {"negative amount, far", "01,10,1,12345678,-88.00,20240311", ScanPlace::WholePage, true,
         "12345678", -88},
        {"7-digit number, far", "01,10,1,1234567,10,20240311", ScanPlace::WholePage, false, "", 0,
         kNotFound, "发票号码"},
        {"21-digit number, far", "01,10,1,123456789012345678901,10,20240311", ScanPlace::WholePage,
         false, "", 0, kNotFound, "发票号码"},
        {"letters in the number, far", "01,10,1,1234567A,10,20240311", ScanPlace::Turned, false, "",
         0, kNotFound, "发票号码"},
        {"letters in the number, top left", "01,10,1,1234567A,10,20240311", ScanPlace::TopLeft,
         true, "1234567A", 10},
        {"link, top left", "https://inv-veri.chinatax.gov.cn/index.html", ScanPlace::TopLeft, false,
         "", 0, kFieldCount},
        {"itinerary link, whole page", "https://www.travelsky.com.cn/eticket?no=7812345678901",
         ScanPlace::WholePage, false, "", 0, kNotFound, kFieldCount},
        {"toll link, turned", "https://www.txffp.com/invoice?id=44001709112", ScanPlace::Turned,
         false, "", 0, kNotFound, kFieldCount},
        {"bad date top left is the date's error", "01,10,1,12345678,10,20241301",
         ScanPlace::TopLeft, false, "", 0, "开票日期不是有效日期"},
        {"bad date far is not found", "01,10,1,12345678,10,20241301", ScanPlace::WholePage, false,
         "", 0, kNotFound, "开票日期不是有效日期"},
    };
    for (const PayloadCase& c : cases) {
        const PayloadOutcome outcome = readInvoicePayload(QrScan{c.text, c.place});
        ASSERT_EQ(outcome.ok, c.ok) << c.name << ": " << outcome.detail;
        if (c.ok) {
            EXPECT_EQ(outcome.fields.number, c.number) << c.name;
            EXPECT_DOUBLE_EQ(outcome.fields.amount, c.amount) << c.name;
            EXPECT_EQ(outcome.fields.qrText, c.text) << c.name;
            EXPECT_EQ(outcome.detail, c.text) << c.name;
            EXPECT_EQ(outcome.error, "") << c.name;
        } else if (c.why.empty()) {
            EXPECT_EQ(outcome.error, c.error) << c.name;
            EXPECT_EQ(outcome.detail, c.error) << c.name;
        } else {
            EXPECT_EQ(outcome.error, c.error) << c.name;
            // The console line says what was found and why it was not taken.
            EXPECT_NE(outcome.detail.find(c.text), std::string::npos) << outcome.detail;
            EXPECT_NE(outcome.detail.find(c.why), std::string::npos) << outcome.detail;
            EXPECT_EQ(outcome.detail.rfind(kNotFound, 0), 0u) << outcome.detail;
        }
    }
}

TEST(ReadInvoicePayload, ReadsBlockchainVerifyLinks) {
    const std::vector<PayloadCase> cases = {
        {"sample", kBlockchain + "?hash=01645d&bill_num=09826096&total_amount=96200",
         ScanPlace::TopLeft, true, "09826096", 962},
        {"swapped order", kBlockchain + "?total_amount=3720&bill_num=00012345&hash=ab",
         ScanPlace::TopLeft, true, "00012345", 37.2},
        {"extra parameter", kBlockchain + "?bill_num=12345678&from=wx&total_amount=100",
         ScanPlace::TopLeft, true, "12345678", 1},
        {"upper-case names", kBlockchain + "?BILL_NUM=12345678&Total_Amount=0096200",
         ScanPlace::TopLeft, true, "12345678", 962},
        {"upper-case host and scheme",
         "HTTPS://BCFP.SHENZHEN.CHINATAX.GOV.CN/verify/scan?bill_num=12345678&total_amount=1",
         ScanPlace::TopLeft, true, "12345678", 0.01},
        {"found on the whole page", kBlockchain + "?bill_num=09826096&total_amount=96200",
         ScanPlace::WholePage, true, "09826096", 962},
        {"found turned", kBlockchain + "?bill_num=09826096&total_amount=96200", ScanPlace::Turned,
         true, "09826096", 962},
        {"misspelt amount name", kBlockchain + "?hash=00d2&bill_num=06013163&total_mount=30000",
         ScanPlace::TopLeft, false, "", 0, kFieldCount},
        {"no amount", kBlockchain + "?bill_num=06013163", ScanPlace::TopLeft, false, "", 0,
         kFieldCount},
        {"empty amount", kBlockchain + "?bill_num=06013163&total_amount=", ScanPlace::TopLeft,
         false, "", 0, kFieldCount},
        {"fractional amount", kBlockchain + "?bill_num=06013163&total_amount=962.5",
         ScanPlace::TopLeft, false, "", 0, kFieldCount},
        {"negative amount", kBlockchain + "?bill_num=06013163&total_amount=-962",
         ScanPlace::TopLeft, false, "", 0, kFieldCount},
        {"no number", kBlockchain + "?hash=1&total_amount=96200", ScanPlace::TopLeft, false, "", 0,
         kFieldCount},
        {"empty number", kBlockchain + "?bill_num=&total_amount=96200", ScanPlace::TopLeft, false,
         "", 0, kFieldCount},
        {"no amount, far", kBlockchain + "?bill_num=06013163", ScanPlace::WholePage, false, "", 0,
         kNotFound, kFieldCount},
        {"plain http is no verify link",
         "http://bcfp.shenzhen.chinatax.gov.cn/verify/scan?bill_num=1&total_amount=1",
         ScanPlace::TopLeft, false, "", 0, kFieldCount},
        {"another host", "https://bcfp.example.com/verify/scan?bill_num=1&total_amount=1",
         ScanPlace::TopLeft, false, "", 0, kFieldCount},
        {"another path",
         "https://bcfp.shenzhen.chinatax.gov.cn/verify/other?bill_num=1&total_amount=1",
         ScanPlace::TopLeft, false, "", 0, kFieldCount},
    };
    for (const PayloadCase& c : cases) {
        const PayloadOutcome outcome = readInvoicePayload(QrScan{c.text, c.place});
        ASSERT_EQ(outcome.ok, c.ok) << c.name << ": " << outcome.detail;
        if (c.ok) {
            const InvoiceFields& fields = outcome.fields;
            EXPECT_EQ(fields.number, c.number) << c.name;
            EXPECT_DOUBLE_EQ(fields.amount, c.amount) << c.name;
            EXPECT_EQ(fields.type + fields.code + fields.date + fields.checkCode, "") << c.name;
            EXPECT_EQ(fields.qrText, c.text) << c.name;
            EXPECT_EQ(outcome.detail, c.text) << c.name;
        } else {
            EXPECT_EQ(outcome.error, c.error) << c.name;
            if (!c.why.empty()) {
                EXPECT_NE(outcome.detail.find(c.why), std::string::npos) << outcome.detail;
            }
        }
    }
}

}  // namespace

namespace {

// Layouts beside the tax platform's comma fields, and the platform's own tickets.
TEST(ParseInvoiceQr, ReadsEveryLayoutByItsShape) {
    const struct {
        std::string text;
        std::string kind, type, code, number, date, checkCode, buyer;
        double amount;
    } cases[] = {
        {"01,51,,24329000000012345678,113.00,20240501,,3ab4f0e1c2", "", "51", "",
         "24329000000012345678", "2024-05-01", "3ab4f0e1c2", "", 113.00},
        {"01,51, ,24329000000012345679,-113.00,2024-05-03, ,0f0f", "", "51", "",
         "24329000000012345679", "2024-05-03", "0f0f", "", -113.00},
        {"01,61,,24319000000000000061,1230.00,20240502,,beef", "", "61", "", "24319000000000000061",
         "2024-05-02", "beef", "", 1230.00},
        // A Guangdong 通用机打发票（电子）: type 20 with its own code; the page tells the kind.
        {"01,20,144002309010,00012345,88.00,20240501,12345678901234567890", "", "20",
         "144002309010", "00012345", "2024-05-01", "12345678901234567890", "", 88.00},
        {"032001900111,12345678,35.00,2024-05-01,江苏某某科技有限公司", "通行费发票", "",
         "032001900111", "12345678", "2024-05-01", "", "江苏某某科技有限公司", 35.00},
        {"032001900111 , 12345678 ,35, 20240501 , ", "通行费发票", "", "032001900111", "12345678",
         "2024-05-01", "", "", 35.00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fields = parseInvoiceQr(c.text);
        ASSERT_TRUE(fields.ok()) << fields.error();
        EXPECT_EQ(fields.value().kind, c.kind);
        EXPECT_EQ(fields.value().type, c.type);
        EXPECT_EQ(fields.value().code, c.code);
        EXPECT_EQ(fields.value().number, c.number);
        EXPECT_EQ(fields.value().date, c.date);
        EXPECT_EQ(fields.value().checkCode, c.checkCode);
        EXPECT_EQ(fields.value().buyerName, c.buyer);
        EXPECT_DOUBLE_EQ(fields.value().amount, c.amount);
        EXPECT_TRUE(fields.value().amountKnown);
    }
    // Five fields of other shapes stay too few.
    EXPECT_EQ(parseInvoiceQr("03200190011,12345678,35.00,2024-05-01,x").error(), kFieldCount);
    EXPECT_EQ(parseInvoiceQr("032001900111,1234567,35.00,2024-05-01,x").error(), kFieldCount);
    EXPECT_EQ(parseInvoiceQr("032001900111,12345678,35.00,20241301,x").error(),
              "开票日期不是有效日期");
}

TEST(ReadInvoicePayload, ReadsFiscalReceiptLinksOfAnyProvince) {
    const struct {
        std::string text;
        bool ok;
        std::string code, number, checkCode;
    } cases[] = {
        {"http://einvoice.jsczt.cn/page/32060122/0012345678/a1b2c3", true, "32060122", "0012345678",
         "a1b2c3"},
        {"https://einvoice.gdczt.cn/page/44010122/0000000001/ffee", true, "44010122", "0000000001",
         "ffee"},
        {"http://einvoice.jsczt.cn/page/32060122/0012345678", false, "", "", ""},
        {"http://einvoice.jsczt.cn/help/32060122/0012345678/a1b2c3", false, "", "", ""},
        {"http://einvoice.jsczt.cn.example.com/page/1/2/3", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PayloadOutcome outcome = readInvoicePayload({c.text, ScanPlace::WholePage});
        ASSERT_EQ(outcome.ok, c.ok) << outcome.detail;
        if (!c.ok) continue;
        EXPECT_EQ(outcome.fields.kind, "财政电子票据");
        EXPECT_EQ(outcome.fields.code, c.code);
        EXPECT_EQ(outcome.fields.number, c.number);
        EXPECT_EQ(outcome.fields.checkCode, c.checkCode);
        EXPECT_FALSE(outcome.fields.amountKnown);
    }
}

}  // namespace
