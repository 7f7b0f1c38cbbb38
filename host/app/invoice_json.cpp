#include "app/invoice_json.h"

#include <cmath>

#include "core/files/invoice_files.h"

namespace fp {

nlohmann::ordered_json listingToJson(const InvoiceListing& listing,
                                     const std::vector<std::string>& ids) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < listing.Files.size() && i < ids.size(); ++i) {
        const InvoiceFileData& file = listing.Files[i];
        files.push_back({{"id", ids[i]},
                         {"name", displayName(file.Name)},
                         {"mimeType", displayName(file.MimeType)}});
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const std::string& name : listing.Skipped) skipped.push_back(displayName(name));
    return {{"files", files}, {"skipped", skipped}};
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
        json["invoiceAmount"] = f.amount;
        // Whole fen for totals that add up exactly; amounts too large for that go without.
        if (std::fabs(f.amount) < 1e13) json["invoiceAmountFen"] = std::llround(f.amount * 100);
        json["invoiceDate"] = displayName(f.date);
        json["invoiceCheckCode"] = displayName(f.checkCode);
        json["qrText"] = displayName(f.qrText);
    }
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
