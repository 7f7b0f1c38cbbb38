// The QR payload rules: any decoded text, found anywhere on the page, gives either fields or
// an error text for the entry, never both and never neither; and what the plain rules take
// from the top-left corner they take the same way every time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/recognition/invoice_payload.h"

using fp::engine::PayloadOutcome;
using fp::engine::QrScan;
using fp::engine::ScanPlace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const ScanPlace place : {ScanPlace::TopLeft, ScanPlace::WholePage, ScanPlace::Turned}) {
        const PayloadOutcome outcome = fp::engine::readInvoicePayload({text, place});
        if (outcome.ok != outcome.error.empty()) std::abort();
        if (outcome.ok && outcome.fields.number.empty()) std::abort();
        if (!outcome.ok && outcome.detail.empty()) std::abort();
    }
    const auto parsed = fp::engine::parseInvoiceQr(text);
    if (!parsed) {
        if (parsed.error().empty()) std::abort();
        return 0;
    }
    const auto again = fp::engine::parseInvoiceQr(text);
    if (!again || again.value().number != parsed.value().number ||
        again.value().date != parsed.value().date || parsed.value().qrText != text) {
        std::abort();
    }
    return 0;
}
