#include "app/invoice_json.h"

#include <cmath>

#include "core/files/invoice_files.h"

namespace fp {

nlohmann::ordered_json listingToJson(const engine::IntakeListing& listing,
                                     const std::vector<std::string>& ids) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < listing.files.size() && i < ids.size(); ++i) {
        const InvoiceFileData& file = listing.files[i].file;
        files.push_back({{"id", ids[i]}, {"name", displayName(file.Name)}});
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const std::string& name : listing.skipped) skipped.push_back(displayName(name));
    return {{"files", files}, {"skipped", skipped}, {"skippedEntries", listing.skippedEntries}};
}

nlohmann::ordered_json readingToJson(const std::string& id, const engine::InvoiceReading& reading) {
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < reading.pages.size(); ++i) {
        const int pageNo = static_cast<int>(i) + 1;
        pages.push_back({{"pageNo", pageNo},
                         {"width", reading.pages[i].width()},
                         {"height", reading.pages[i].height()}});
    }
    const engine::InvoiceFields& f = reading.fields;
    nlohmann::ordered_json json{
        {"id", id},
        {"pages", pages},
        {"previewError", displayName(reading.previewError)},
        {"recognized", reading.recognized},
    };
    if (reading.recognized) {
        json["invoiceType"] = displayName(f.type);
        json["invoiceCode"] = displayName(f.code);
        json["invoiceNumber"] = displayName(f.number);
        if (f.amountKnown) {
            json["invoiceAmount"] = f.amount;
            // Whole fen for totals that add up exactly; amounts too large for that go without.
            if (std::fabs(f.amount) < 1e13) json["invoiceAmountFen"] = std::llround(f.amount * 100);
        }
        json["invoiceDate"] = displayName(f.date);
        json["invoiceCheckCode"] = displayName(f.checkCode);
        json["qrText"] = displayName(f.qrText);
        if (!f.kind.empty()) json["invoiceKind"] = f.kind;
    }
    if (!reading.format.empty()) json["format"] = displayName(reading.format);
    if (reading.pageless) json["pageless"] = true;
    const std::pair<const char*, const engine::InvoiceParty*> parties[] = {
        {"seller", &reading.parties.seller}, {"buyer", &reading.parties.buyer}};
    for (const auto& [key, party] : parties) {
        if (party->empty()) continue;
        json[key] = {{"name", displayName(party->name)}, {"taxId", displayName(party->taxId)}};
    }
    if (reading.amountWithoutTax) json["amountWithoutTax"] = *reading.amountWithoutTax;
    if (reading.taxAmount) json["taxAmount"] = *reading.taxAmount;
    if (!reading.statements.empty()) {
        auto statements = nlohmann::ordered_json::array();
        for (const auto& statement : reading.statements) {
            statements.push_back({{"field", statement.field},
                                  {"source", displayName(statement.source)},
                                  {"value", displayName(statement.value)}});
        }
        json["stated"] = statements;
    }
    if (reading.totalWithTax) {
        json["totalWithTax"] = *reading.totalWithTax;
        json["totalSource"] = reading.totalSource;
    }
    if (reading.taxRate) json["taxRate"] = *reading.taxRate;
    if (reading.redLetter) json["redLetter"] = true;
    if (!reading.originalNumber.empty())
        json["originalNumber"] = displayName(reading.originalNumber);
    if (!reading.journey.empty()) json["journey"] = displayName(reading.journey);
    if (!reading.platform.empty()) json["platform"] = reading.platform;
    if (reading.tripSheetTotal) json["tripSheetTotal"] = *reading.tripSheetTotal;
    json["recognitionError"] = displayName(reading.recognitionError);
    json["consoleDetail"] = displayName(reading.consoleDetail);
    if (!reading.notes.empty()) {
        auto notes = nlohmann::ordered_json::array();
        for (const std::string& note : reading.notes) notes.push_back(displayName(note));
        json["notes"] = notes;
    }
    return json;
}

}  // namespace fp
