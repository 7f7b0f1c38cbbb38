#include "engine/kinds/xml/einvoice_xml.h"

#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>
#include <map>
#include <string>

#include "engine/common/stated_values.h"

namespace fp::engine {

namespace {

constexpr char kNotEInvoiceText[] = "不是数电发票 XML";
constexpr char kNoNumberText[] = "发票号码不能为空";
constexpr char kAmountText[] = "发票金额格式不正确";
constexpr char kNumberText[] = "发票号码格式不正确";
// Real invoices are a few kilobytes deep at most; anything nested deeper is no invoice.
constexpr int kMaxDepth = 64;

// The text of each element by its path of local names below the root ("Header/EIid"); the
// first occurrence of a path wins.
using Texts = std::map<QString, QString>;

Result<Texts> elementTexts(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    Texts texts;
    QStringList path;
    QString text;
    bool rootSeen = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (!rootSeen) {
                    if (xml.name() != QLatin1String("EInvoice")) return Error{kNotEInvoiceText};
                    rootSeen = true;
                    path.append(QString());
                } else {
                    path.append(xml.name().toString());
                }
                if (path.size() > kMaxDepth) return Error{kNotEInvoiceText};
                text.clear();
                break;
            case QXmlStreamReader::Characters:
                text += xml.text();
                break;
            case QXmlStreamReader::EndElement: {
                if (path.size() > 1) {
                    const QString key = QStringList(path.mid(1)).join(QLatin1Char('/'));
                    texts.emplace(key, text.trimmed());
                }
                path.removeLast();
                text.clear();
                break;
            }
            default:
                break;
        }
    }
    if (xml.hasError() && rootSeen) {
        // An invoice's XML that breaks off: where it breaks tells a damaged download.
        return Error{"XML 格式错误: 第 " + std::to_string(xml.lineNumber()) + " 行"};
    }
    if (xml.hasError() || !rootSeen) return Error{kNotEInvoiceText};
    return texts;
}

// The first non-empty text of an element whose path is `leaf` or ends in it.
QString anywhere(const Texts& texts, const QString& leaf) {
    for (const auto& [path, text] : texts) {
        if ((path == leaf || path.endsWith(QLatin1Char('/') + leaf)) && !text.isEmpty()) {
            return text;
        }
    }
    return QString();
}

// 增值税专用发票 → 31, 普通发票 → 32, from the label's text wherever the XML puts it.
std::string typeOf(const Texts& texts) {
    QString label;
    for (const auto& [path, text] : texts) {
        if (path.startsWith(QLatin1String("Header/InherentLabel/GeneralOrSpecialVAT"))) {
            label += text;
        }
    }
    if (label.contains(QStringLiteral("专用发票"))) return "31";
    if (label.contains(QStringLiteral("普通发票"))) return "32";
    return std::string();
}

}  // namespace

Result<EInvoiceData> readEInvoiceXml(const QByteArray& bytes) {
    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
    auto texts = elementTexts(content);
    if (!texts) return Error{texts.error()};
    const Texts& t = texts.value();

    EInvoiceData data;
    QString number = anywhere(t, QStringLiteral("TaxSupervisionInfo/InvoiceNumber"));
    if (number.isEmpty()) number = anywhere(t, QStringLiteral("Header/EIid"));
    if (number.isEmpty()) return Error{kNoNumberText};
    // A number is digits, as many as the fully digital format has.
    static const QRegularExpression kNumber(QStringLiteral("^[0-9]{8,20}$"));
    if (!kNumber.match(number).hasMatch()) return Error{kNumberText};
    data.fields.number = number.toStdString();
    QString issued = anywhere(t, QStringLiteral("IssueTime"));
    if (issued.isEmpty()) issued = anywhere(t, QStringLiteral("BasicInformation/RequestTime"));
    data.fields.date = statedDate(issued);
    const auto amount =
        statedAmount(anywhere(t, QStringLiteral("BasicInformation/TotalTax-includedAmount")));
    if (!amount) return Error{kAmountText};
    data.fields.amount = *amount;
    data.fields.type = typeOf(t);
    data.seller = {anywhere(t, QStringLiteral("SellerInformation/SellerName")).toStdString(),
                   anywhere(t, QStringLiteral("SellerInformation/SellerIdNum")).toStdString()};
    data.buyer = {anywhere(t, QStringLiteral("BuyerInformation/BuyerName")).toStdString(),
                  anywhere(t, QStringLiteral("BuyerInformation/BuyerIdNum")).toStdString()};
    data.amountWithoutTax = statedAmount(anywhere(t, QStringLiteral("TotalAmWithoutTax")));
    data.taxAmount = statedAmount(anywhere(t, QStringLiteral("TotalTaxAm")));
    return data;
}

}  // namespace fp::engine
