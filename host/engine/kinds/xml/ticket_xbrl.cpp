#include "engine/kinds/xml/ticket_xbrl.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

#include "engine/common/stated_values.h"

namespace fp::engine {

namespace {

constexpr char kNoNumberText[] = "发票号码不能为空";
constexpr char kAmountText[] = "发票金额格式不正确";

// The first fact of these names that is stated: the taxonomies name a few facts two ways.
QString fact(const XmlTexts& texts, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QString text = texts.first(QString::fromLatin1(name));
        if (!text.isEmpty()) return text;
    }
    return QString();
}

std::optional<double> amountFact(const XmlTexts& texts, std::initializer_list<const char*> names) {
    return statedAmount(fact(texts, names));
}

// "9%", "0.09" and "9" all as 0.09.
std::optional<double> rateFact(const XmlTexts& texts) {
    QString text = fact(texts, {"TaxRate", "ApplicableTaxRate"});
    const bool percent = text.endsWith(QLatin1Char('%'));
    if (percent) text.chop(1);
    const auto rate = statedAmount(text);
    if (!rate) return std::nullopt;
    return percent || *rate > 1 ? *rate / 100 : *rate;
}

// "北京南 → 上海虹桥 G1 2024-05-01": the parts that are stated.
std::string journeyText(const QString& from, const QString& to, const QString& carrier,
                        const QString& date) {
    QStringList parts;
    if (!from.isEmpty() || !to.isEmpty()) parts << from + QStringLiteral(" → ") + to;
    if (!carrier.isEmpty()) parts << carrier;
    if (!date.isEmpty()) parts << QString::fromStdString(statedDate(date));
    return parts.join(QLatin1Char(' ')).toStdString();
}

// Every text of elements of this local name, in document order (one per flight segment).
QStringList allOf(const XmlTexts& texts, const char* name) {
    QStringList found;
    const QString leaf = QString::fromLatin1(name);
    for (const XmlElementText& element : texts.elements) {
        if (element.path.section(QLatin1Char('/'), -1) == leaf) found << element.text;
    }
    return found;
}

void readCommon(const XmlTexts& texts, EInvoiceData& data) {
    data.fields.date = statedDate(fact(texts, {"DateOfIssue", "IssueDate"}));
    data.buyer = {fact(texts, {"NameOfPurchaser"}).toStdString(),
                  fact(texts, {"UnifiedSocialCreditCodeOfPurchaser"}).toStdString()};
    data.amountWithoutTax = amountFact(texts, {"AmountExcludingTax", "FareExcludingTax"});
    data.taxAmount = amountFact(texts, {"TaxAmount", "ValueAddedTax", "VATAmount"});
    data.taxRate = rateFact(texts);
    data.amountRefunded = amountFact(texts, {"AmountRefunded"});
    data.originalNumber = fact(texts, {"NumberOfOriginalInvoice"}).toStdString();
}

Result<EInvoiceData> readRailway(const XmlTexts& texts) {
    EInvoiceData data;
    data.fields.type = "51";
    data.fields.number = fact(texts, {"ElectronicInvoiceRailwayETicketNumber"}).toStdString();
    if (data.fields.number.empty()) return Error{kNoNumberText};
    const auto fare = amountFact(texts, {"Fare", "TicketPrice"});
    if (!fare) return Error{kAmountText};
    data.fields.amount = *fare;
    data.totalWithTax = fare;
    readCommon(texts, data);
    data.journey =
        journeyText(fact(texts, {"DepartureStation", "StationOfDeparture"}),
                    fact(texts, {"ArrivalStation", "DestinationStation", "StationOfArrival"}),
                    fact(texts, {"TrainNumber"}), fact(texts, {"DateOfTravel", "TravelDate"}));
    return data;
}

// No sample of the air taxonomy was at hand: its facts are named after the published fields
// (e-ticket number, flight segments, fare, fuel surcharge, civil-aviation fund, VAT, total).
Result<EInvoiceData> readAir(const XmlTexts& texts) {
    EInvoiceData data;
    data.fields.type = "61";
    data.fields.number =
        fact(texts, {"ElectronicInvoiceAirTransportReceiptNumber", "ElectronicTicketNumber"})
            .toStdString();
    if (data.fields.number.empty()) return Error{kNoNumberText};
    auto total = amountFact(texts, {"TotalAmount", "Total"});
    if (!total) {
        const auto fare = amountFact(texts, {"Fare"});
        if (!fare) return Error{kAmountText};
        double sum = *fare;
        for (const char* part : {"FuelSurcharge", "CivilAviationDevelopmentFund", "OtherTaxes"}) {
            sum += amountFact(texts, {part}).value_or(0);
        }
        total = sum;
    }
    data.fields.amount = *total;
    data.totalWithTax = total;
    readCommon(texts, data);
    const QStringList from = allOf(texts, "PlaceOfDeparture");
    const QStringList to = allOf(texts, "PlaceOfDestination");
    const QStringList flights = allOf(texts, "FlightNumber");
    const QStringList dates = allOf(texts, "DateOfFlight");
    const qsizetype segments = std::max({from.size(), to.size(), flights.size()});
    std::vector<std::string> legs;
    for (qsizetype i = 0; i < segments; ++i) {
        legs.push_back(journeyText(from.value(i), to.value(i), flights.value(i), dates.value(i)));
    }
    for (std::size_t i = 0; i < legs.size(); ++i) {
        data.journey += (i ? "；" : "") + legs[i];
    }
    return data;
}

}  // namespace

std::optional<Result<EInvoiceData>> readTicketXbrl(const XmlTexts& texts) {
    if (texts.uses(QString::fromLatin1(kRailwayTaxonomy))) return readRailway(texts);
    if (texts.uses(QString::fromLatin1(kAirTaxonomy))) return readAir(texts);
    return std::nullopt;
}

}  // namespace fp::engine
