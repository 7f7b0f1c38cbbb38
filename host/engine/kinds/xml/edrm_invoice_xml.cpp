#include "engine/kinds/xml/edrm_invoice_xml.h"

#include <QString>
#include <map>
#include <string>

#include "engine/common/stated_values.h"
#include "engine/document/edrm_invoice_fields.h"

namespace fp::engine {

namespace {

constexpr char kNoNumberText[] = "发票号码不能为空";
constexpr char kAmountText[] = "发票金额格式不正确";

}  // namespace

Result<EInvoiceData> readEdrmInvoice(const XmlTexts& texts) {
    std::map<std::string, QString> stated;
    for (const auto& [party, element, name] : kEdrmInvoiceFields) {
        QString path = QString::fromUtf16(element);
        if (party) path = QString::fromUtf16(party) + QLatin1Char('/') + path;
        stated[name] = texts.first(path);
    }
    EInvoiceData data;
    data.fields.number = stated["发票号码"].toStdString();
    if (data.fields.number.empty()) return Error{kNoNumberText};
    data.fields.code = stated["发票代码"].toStdString();
    data.fields.date = statedDate(stated["开票日期"]);
    data.amountWithoutTax = statedAmount(stated["合计金额"]);
    data.taxAmount = statedAmount(stated["合计税额"]);
    data.totalWithTax = statedAmount(stated["价税合计"]);
    if (!data.totalWithTax && data.amountWithoutTax && data.taxAmount) {
        data.totalWithTax = *data.amountWithoutTax + *data.taxAmount;
    }
    // The code of these invoices carries the amount without tax.
    const auto coded = data.amountWithoutTax ? data.amountWithoutTax : data.totalWithTax;
    if (!coded) return Error{kAmountText};
    data.fields.amount = *coded;
    data.seller = {stated["销售方名称"].toStdString(), stated["销售方纳税人识别号"].toStdString()};
    data.buyer = {stated["购买方名称"].toStdString(), stated["购买方纳税人识别号"].toStdString()};
    return data;
}

}  // namespace fp::engine
