#include "engine/stated/stated_fields.h"

#include <QString>
#include <optional>

#include "engine/common/stated_values.h"

namespace fp::engine {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Which part of a file is believed when several state one field, best first: the invoice's own
// data attached to it (original_invoice.xml), then the fields OFD.xml declares (CustomData,
// stated under their bare names), then the drawn text the issuer's CustomTags point at, which
// is only as good as the drawing's split into text objects.
int precedenceOf(const std::string& source) {
    if (source.rfind("original_invoice ", 0) == 0) return 0;
    if (source.rfind("CustomTag ", 0) == 0) return 2;
    return 1;
}

// The non-empty value stated under a name ending in `name` by the part believed first.
std::optional<std::string> statedAs(const std::map<std::string, std::string>& stated,
                                    const std::string& name) {
    const std::string* best = nullptr;
    int bestPrecedence = 0;
    for (const auto& [source, value] : stated) {
        if (!endsWith(source, name) || value.empty()) continue;
        if (!best || precedenceOf(source) < bestPrecedence) {
            best = &value;
            bestPrecedence = precedenceOf(source);
        }
    }
    return best ? std::optional<std::string>(*best) : std::nullopt;
}

std::optional<double> statedAmountAs(const std::map<std::string, std::string>& stated,
                                     const std::string& name) {
    const auto found = statedAs(stated, name);
    return found ? statedAmount(QString::fromStdString(*found)) : std::nullopt;
}

// Every statement of number and code is kept: an OFD may state them twice, and each is checked.
void addStatements(const std::map<std::string, std::string>& stated, InvoiceReading& reading) {
    for (const auto& [source, value] : stated) {
        if (value.empty()) continue;
        for (const char* field : {"发票号码", "发票代码"}) {
            if (endsWith(source, field)) reading.statements.push_back({field, source, value});
        }
        if (endsWith(source, "开票日期")) {
            reading.statements.push_back(
                {"开票日期", source, statedDate(QString::fromStdString(value))});
        }
        for (const char* field : {"价税合计", "合计金额", "合计税额"}) {
            if (!endsWith(source, field)) continue;
            if (const auto amount = statedAmount(QString::fromStdString(value))) {
                reading.statements.push_back(
                    {field, source, QString::number(*amount, 'f', 2).toStdString()});
            }
        }
    }
}

}  // namespace

void applyStatedFields(const std::map<std::string, std::string>& stated, InvoiceReading& reading) {
    addStatements(stated, reading);
    const std::pair<const char*, std::string*> parties[] = {
        {"销售方名称", &reading.parties.seller.name},
        {"销售方纳税人识别号", &reading.parties.seller.taxId},
        {"购买方名称", &reading.parties.buyer.name},
        {"购买方纳税人识别号", &reading.parties.buyer.taxId},
    };
    for (const auto& [name, value] : parties) {
        if (const auto found = statedAs(stated, name)) *value = *found;
    }
    const auto withoutTax = statedAmountAs(stated, "合计金额");
    const auto tax = statedAmountAs(stated, "合计税额");
    if (withoutTax) reading.amountWithoutTax = withoutTax;
    if (tax) reading.taxAmount = tax;
    auto total = statedAmountAs(stated, "价税合计");
    if (!total && withoutTax && tax) total = *withoutTax + *tax;
    if (total && *total < 0) reading.redLetter = true;
    if (total && reading.totalSource != "二维码") {
        reading.totalWithTax = total;
        reading.totalSource = "OFD内嵌数据";
    }
}

}  // namespace fp::engine
