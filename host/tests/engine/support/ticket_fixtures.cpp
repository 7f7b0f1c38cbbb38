#include "ticket_fixtures.h"

namespace fixtures {

const Facts kRailway{
    {"ElectronicInvoiceRailwayETicketNumber", "24329000000012345678"},
    {"DateOfIssue", "2024-05-01"},
    {"Fare", "113.00"},
    {"AmountExcludingTax", "103.67"},
    {"TaxAmount", "9.33"},
    {"TaxRate", "9%"},
    {"NameOfPurchaser", "上海某某贸易有限公司"},
    {"UnifiedSocialCreditCodeOfPurchaser", "91310000MA1FL0XX3Q"},
    {"DepartureStation", "北京南"},
    {"ArrivalStation", "上海虹桥"},
    {"TrainNumber", "G1"},
    {"DateOfTravel", "2024-05-03"},
};

QByteArray xbrl(const std::string& taxonomy, const Facts& facts) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xbrli:xbrl xmlns:xbrli=\"http://www.xbrl.org/2003/instance\" xmlns:" +
        taxonomy + "=\"http://xbrl.mof.gov.cn/taxonomy/2021-11-30/" + taxonomy +
        "\" xmlns:iso4217=\"http://www.xbrl.org/2003/iso4217\">"
        "<xbrli:context id=\"c1\"><xbrli:entity><xbrli:identifier scheme=\"http://www.12306.cn\">"
        "issuer</xbrli:identifier></xbrli:entity><xbrli:period><xbrli:instant>2024-05-01"
        "</xbrli:instant></xbrli:period></xbrli:context>"
        "<xbrli:unit id=\"CNY\"><xbrli:measure>iso4217:CNY</xbrli:measure></xbrli:unit>";
    for (const auto& [name, value] : facts) {
        if (name.find('/') != std::string::npos) {
            const std::string tuple = name.substr(0, name.find('/'));
            const std::string item = name.substr(name.find('/') + 1);
            xml += "<" + taxonomy + ":" + tuple + "><" + taxonomy + ":" + item +
                   " contextRef=\"c1\">" + value + "</" + taxonomy + ":" + item + "></" + taxonomy +
                   ":" + tuple + ">";
            continue;
        }
        xml += "<" + taxonomy + ":" + name + " contextRef=\"c1\" unitRef=\"CNY\" decimals=\"2\">" +
               value + "</" + taxonomy + ":" + name + ">";
    }
    return QByteArray::fromStdString(xml + "</xbrli:xbrl>");
}

}  // namespace fixtures
