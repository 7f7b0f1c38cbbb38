#include "engine/kinds/xml/einvoice_xml.h"

#include <QRegularExpression>
#include <QString>

#include "engine/common/stated_values.h"
#include "engine/kinds/xml/edrm_invoice_xml.h"
#include "engine/kinds/xml/ticket_xbrl.h"

namespace fp::engine {

namespace {

constexpr char kNotDataText[] = "不是发票数据文件";
constexpr char kNoNumberText[] = "发票号码不能为空";
constexpr char kAmountText[] = "发票金额格式不正确";
constexpr char kNumberText[] = "发票号码格式不正确";

// 增值税专用发票 → 31, 普通发票 → 32, from the label's text wherever the XML puts it.
std::string typeOf(const XmlTexts& texts) {
    QString label;
    for (const XmlElementText& element : texts.elements) {
        if (element.path.startsWith(QLatin1String("Header/InherentLabel/GeneralOrSpecialVAT"))) {
            label += element.text;
        }
    }
    if (label.contains(QStringLiteral("专用发票"))) return "31";
    if (label.contains(QStringLiteral("普通发票"))) return "32";
    return std::string();
}

}  // namespace

Result<EInvoiceData> readPlatformEInvoice(const XmlTexts& t) {
    EInvoiceData data;
    QString number = t.first(QStringLiteral("TaxSupervisionInfo/InvoiceNumber"));
    if (number.isEmpty()) number = t.first(QStringLiteral("Header/EIid"));
    if (number.isEmpty()) return Error{kNoNumberText};
    // A number is digits, as many as the fully digital format has.
    static const QRegularExpression kNumber(QStringLiteral("^[0-9]{8,20}$"));
    if (!kNumber.match(number).hasMatch()) return Error{kNumberText};
    data.fields.number = number.toStdString();
    QString issued = t.first(QStringLiteral("IssueTime"));
    if (issued.isEmpty()) issued = t.first(QStringLiteral("BasicInformation/RequestTime"));
    data.fields.date = statedDate(issued);
    const auto amount =
        statedAmount(t.first(QStringLiteral("BasicInformation/TotalTax-includedAmount")));
    if (!amount) return Error{kAmountText};
    data.fields.amount = *amount;
    data.totalWithTax = amount;
    data.fields.type = typeOf(t);
    data.seller = {t.first(QStringLiteral("SellerInformation/SellerName")).toStdString(),
                   t.first(QStringLiteral("SellerInformation/SellerIdNum")).toStdString()};
    data.buyer = {t.first(QStringLiteral("BuyerInformation/BuyerName")).toStdString(),
                  t.first(QStringLiteral("BuyerInformation/BuyerIdNum")).toStdString()};
    data.amountWithoutTax = statedAmount(t.first(QStringLiteral("TotalAmWithoutTax")));
    data.taxAmount = statedAmount(t.first(QStringLiteral("TotalTaxAm")));
    return data;
}

Result<EInvoiceData> readEInvoiceXml(const QByteArray& bytes) {
    auto texts = readXmlTexts(bytes, kNotDataText);
    if (!texts) return Error{texts.error()};
    const XmlTexts& t = texts.value();
    if (t.root == QLatin1String("EInvoice")) return readPlatformEInvoice(t);
    if (t.root == QLatin1String("xbrl")) {
        auto ticket = readTicketXbrl(t);
        if (ticket) return std::move(*ticket);
    }
    if (t.root == QLatin1String("eInvoice")) return readEdrmInvoice(t);
    return Error{kNotDataText};
}

}  // namespace fp::engine
