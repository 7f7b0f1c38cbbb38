#include "engine/stated/stated_fields.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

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

// The non-empty value stated under a name ending in `name` by the part believed first, with the
// name it was under.
std::optional<std::pair<std::string, std::string>> statedAs(
    const std::map<std::string, std::string>& stated, const std::string& name) {
    std::optional<std::pair<std::string, std::string>> best;
    for (const auto& [source, value] : stated) {
        if (!endsWith(source, name) || value.empty()) continue;
        if (!best || precedenceOf(source) < precedenceOf(best->first)) best = {source, value};
    }
    return best;
}

std::optional<double> statedAmountAs(const std::map<std::string, std::string>& stated,
                                     const std::string& name) {
    const auto found = statedAs(stated, name);
    return found ? statedAmount(QString::fromStdString(found->second)) : std::nullopt;
}

bool sameFen(double a, double b) {
    return std::llround(a * 100) == std::llround(b * 100);
}

// Fully digital invoices' codes carry the total with tax; the classic ones' the total without.
std::optional<double> statedCodeAmount(const std::map<std::string, std::string>& stated,
                                       const std::string& type) {
    const auto withoutTax = statedAmountAs(stated, "合计金额");
    if (type != "31" && type != "32") return withoutTax;
    if (const auto withTax = statedAmountAs(stated, "价税合计")) return withTax;
    const auto tax = statedAmountAs(stated, "合计税额");
    if (withoutTax && tax) return *withoutTax + *tax;
    return std::nullopt;
}

void addMismatch(InvoiceReading& reading, const std::string& field, const std::string& source,
                 const std::string& value, const std::string& read) {
    reading.notes.push_back("OFD文件所载" + source + " " + value + " 与二维码 " + read +
                            " 不一致，以二维码为准");
    if (!field.empty() && std::find(reading.mismatches.begin(), reading.mismatches.end(), field) ==
                              reading.mismatches.end()) {
        reading.mismatches.push_back(field);
    }
}

void checkAgainstCode(const std::map<std::string, std::string>& stated, InvoiceReading& reading) {
    const InvoiceFields& fields = reading.fields;
    // Every statement of number and code is checked: an OFD may state them twice. A code that
    // differs is told, not marked on the row.
    const std::tuple<const char*, const std::string*, const char*> texts[] = {
        {"发票号码", &fields.number, "发票号码"}, {"发票代码", &fields.code, ""}};
    for (const auto& [source, value] : stated) {
        for (const auto& [name, read, field] : texts) {
            if (!endsWith(source, name) || value.empty() || read->empty() || value == *read) {
                continue;
            }
            addMismatch(reading, field, source, value, *read);
        }
    }
    if (const auto date = statedAs(stated, "开票日期"); date && !fields.date.empty()) {
        const std::string day = statedDate(QString::fromStdString(date->second));
        if (day != fields.date) addMismatch(reading, "开票日期", date->first, day, fields.date);
    }
    if (const auto amount = statedCodeAmount(stated, fields.type);
        amount && !sameFen(*amount, fields.amount)) {
        addMismatch(reading, "金额", "金额", QString::number(*amount, 'f', 2).toStdString(),
                    QString::number(fields.amount, 'f', 2).toStdString());
    }
}

}  // namespace

void applyStatedFields(const std::map<std::string, std::string>& stated, InvoiceReading& reading) {
    if (reading.recognized) checkAgainstCode(stated, reading);
    const std::pair<const char*, std::string*> parties[] = {
        {"销售方名称", &reading.parties.seller.name},
        {"销售方纳税人识别号", &reading.parties.seller.taxId},
        {"购买方名称", &reading.parties.buyer.name},
        {"购买方纳税人识别号", &reading.parties.buyer.taxId},
    };
    for (const auto& [name, value] : parties) {
        if (const auto found = statedAs(stated, name)) *value = found->second;
    }
    if (const auto amount = statedAmountAs(stated, "合计金额")) reading.amountWithoutTax = amount;
    if (const auto tax = statedAmountAs(stated, "合计税额")) reading.taxAmount = tax;
}

}  // namespace fp::engine
