#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/kinds/xml/einvoice_xml.h"
#include "ticket_fixtures.h"

namespace fp::engine {
namespace {

using fixtures::Facts;
using fixtures::kRailway;
using fixtures::xbrl;

Facts with(Facts facts, const Facts& more) {
    facts.insert(facts.end(), more.begin(), more.end());
    return facts;
}

TEST(TicketData, ReadsRailwayAndAirXbrlAndOlderEInvoices) {
    const struct {
        const char* what;
        QByteArray xml;
        std::string type, code, number, date;
        double amount;
        std::optional<double> total, withoutTax, tax, rate;
        std::string buyer, journey, original;
    } cases[] = {
        {"a railway e-ticket", xbrl("rai", kRailway), "51", "", "24329000000012345678",
         "2024-05-01", 113.00, 113.00, 103.67, 9.33, 0.09, "上海某某贸易有限公司",
         "北京南 → 上海虹桥 G1 2024-05-03", ""},
        {"a refund ticket, negative, naming the ticket it reverses",
         xbrl("rai", {{"ElectronicInvoiceRailwayETicketNumber", "24329000000012345679"},
                      {"DateOfIssue", "2024-05-02"},
                      {"Fare", "-113.00"},
                      {"AmountRefunded", "113.00"},
                      {"NumberOfOriginalInvoice", "24329000000012345678"},
                      {"TaxRate", "0.09"}}),
         "51", "", "24329000000012345679", "2024-05-02", -113.00, -113.00, std::nullopt,
         std::nullopt, 0.09, "", "", "24329000000012345678"},
        // The stated total wins over the parts this reader knows (an insurance fee beside them).
        {"an air itinerary with two segments, its total stated",
         xbrl("atr", {{"ElectronicInvoiceAirTransportReceiptNumber", "24319000000000000061"},
                      {"DateOfIssue", "2024-05-02"},
                      {"Fare", "1000.00"},
                      {"FuelSurcharge", "80.00"},
                      {"CivilAviationDevelopmentFund", "50.00"},
                      {"Insurance", "20.00"},
                      {"ValueAddedTax", "89.17"},
                      {"TaxRate", "9"},  // in whole percent
                      {"TotalAmount", "1150.00"},
                      {"Segment/PlaceOfDeparture", "北京"},
                      {"Segment/PlaceOfDestination", "上海"},
                      {"Segment/FlightNumber", "CA1501"},
                      {"Segment/DateOfFlight", "2024-05-03"},
                      {"Segment/PlaceOfDeparture", "上海"},
                      {"Segment/PlaceOfDestination", "广州"},
                      {"Segment/FlightNumber", "MU5301"},
                      {"Segment/DateOfFlight", "2024-05-05"}}),
         "61", "", "24319000000000000061", "2024-05-02", 1150.00, 1150.00, std::nullopt, 89.17,
         0.09, "", "北京 → 上海 CA1501 2024-05-03；上海 → 广州 MU5301 2024-05-05", ""},
        {"an air itinerary without a total: fare, surcharge and fund",
         xbrl("atr", {{"ElectronicInvoiceAirTransportReceiptNumber", "24319000000000000062"},
                      {"Fare", "1000.00"},
                      {"FuelSurcharge", "80.00"},
                      {"CivilAviationDevelopmentFund", "50.00"}}),
         "61", "", "24319000000000000062", "", 1130.00, 1130.00, std::nullopt, std::nullopt,
         std::nullopt, "", "", ""},
        {"an older e-invoice: the code's amount is without tax",
         QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><fp:eInvoice "
                    "xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\">"
                    "<fp:InvoiceCode>044031900111</fp:InvoiceCode><fp:InvoiceNo>12345678"
                    "</fp:InvoiceNo><fp:IssueDate>2020-07-23</fp:IssueDate>"
                    "<fp:Buyer><fp:BuyerName>上海某某贸易有限公司</fp:BuyerName></fp:Buyer>"
                    "<fp:TaxExclusiveTotalAmount>510.68</fp:TaxExclusiveTotalAmount>"
                    "<fp:TaxTotalAmount>15.32</fp:TaxTotalAmount>"
                    "<fp:TaxInclusiveTotalAmount>526.00</fp:TaxInclusiveTotalAmount>"
                    "</fp:eInvoice>"),
         "", "044031900111", "12345678", "2020-07-23", 510.68, 526.00, 510.68, 15.32, std::nullopt,
         "上海某某贸易有限公司", "", ""},
        {"an older e-invoice stating no total: net and tax",
         QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><fp:eInvoice "
                    "xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\">"
                    "<fp:InvoiceNo>12345679</fp:InvoiceNo>"
                    "<fp:TaxExclusiveTotalAmount>510.68</fp:TaxExclusiveTotalAmount>"
                    "<fp:TaxTotalAmount>15.32</fp:TaxTotalAmount></fp:eInvoice>"),
         "", "", "12345679", "", 510.68, 526.00, 510.68, 15.32, std::nullopt, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = readEInvoiceXml(c.xml);
        ASSERT_TRUE(read) << read.error();
        const EInvoiceData& data = read.value();
        EXPECT_EQ(data.fields.type, c.type);
        EXPECT_EQ(data.fields.code, c.code);
        EXPECT_EQ(data.fields.number, c.number);
        EXPECT_EQ(data.fields.date, c.date);
        EXPECT_DOUBLE_EQ(data.fields.amount, c.amount);
        EXPECT_EQ(data.totalWithTax, c.total);
        EXPECT_EQ(data.amountWithoutTax, c.withoutTax);
        EXPECT_EQ(data.taxAmount, c.tax);
        EXPECT_EQ(data.taxRate, c.rate);
        EXPECT_EQ(data.buyer.name, c.buyer);
        EXPECT_EQ(data.journey, c.journey);
        EXPECT_EQ(data.originalNumber, c.original);
    }
}

TEST(TicketData, RefusesTicketsWithoutTheirFigures) {
    const struct {
        const char* what;
        QByteArray xml;
        std::string error;
    } cases[] = {
        {"no ticket number", xbrl("rai", {{"Fare", "113.00"}}), "发票号码不能为空"},
        {"no fare", xbrl("rai", {{"ElectronicInvoiceRailwayETicketNumber", "1"}}),
         "发票金额格式不正确"},
        {"a fare that is no amount",
         xbrl("rai", {{"ElectronicInvoiceRailwayETicketNumber", "1"}, {"Fare", "¥113"}}),
         "发票金额格式不正确"},
        {"XBRL of another taxonomy", xbrl("ifrs", with({}, {{"Revenue", "1"}})),
         "不是发票数据文件"},
        {"an older e-invoice without a number", "<eInvoice><InvoiceCode>1</InvoiceCode></eInvoice>",
         "发票号码不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = readEInvoiceXml(c.xml);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

}  // namespace
}  // namespace fp::engine
