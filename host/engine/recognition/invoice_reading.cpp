#include "engine/recognition/invoice_reading.h"

#include "engine/common/engine_error.h"
#include "engine/kinds/document_kind.h"
#include "engine/recognition/qr_scan.h"

namespace fp::engine {

namespace {

bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load();
}

}  // namespace

InvoiceReading unreadableReading(const std::string& previewError) {
    InvoiceReading reading;
    reading.previewError = previewError;
    reading.recognitionError = errorText(EngineError::NoPageImage);
    reading.consoleDetail = reading.recognitionError;
    return reading;
}

InvoiceReading pagelessReading(const Result<EInvoiceData>& stated) {
    InvoiceReading reading;
    reading.pageless = true;
    if (!stated) {
        reading.recognitionError = stated.error();
        reading.consoleDetail = stated.error();
        return reading;
    }
    const EInvoiceData& data = stated.value();
    reading.recognized = true;
    reading.fields = data.fields;
    reading.parties = {data.seller, data.buyer};
    reading.amountWithoutTax = data.amountWithoutTax;
    reading.taxAmount = data.taxAmount;
    reading.consoleDetail = "XML " + data.fields.number;
    return reading;
}

InvoiceReading readInvoice(const QByteArray& bytes, DocumentKind kind, const OpenOptions& options,
                           const std::atomic<bool>* cancelled) {
    InvoiceReading reading;
    OpenOptions opening = options;
    opening.cancelled = cancelled;
    auto opened = openInvoiceDocument(bytes, kind, opening);
    if (!opened) return unreadableReading(opened.error());
    const InvoiceDocument& document = *opened.value();
    for (int i = 0; i < document.pageCount(); ++i)
        reading.pages.push_back(document.pageImageSize(i));
    if (isCancelled(cancelled)) return reading;

    ScanOptions scanning;
    scanning.cancelled = cancelled;
    const auto scan = scanInvoiceQr(document, scanning);
    if (isCancelled(cancelled)) return reading;
    if (!scan) {
        reading.recognitionError = scan.error();
        reading.consoleDetail = scan.error();
        return reading;
    }
    PayloadOutcome payload = readInvoicePayload(scan.value());
    reading.recognized = payload.ok;
    if (payload.ok) {
        reading.fields = std::move(payload.fields);
    } else {
        reading.recognitionError = std::move(payload.error);
    }
    reading.consoleDetail = std::move(payload.detail);
    return reading;
}

}  // namespace fp::engine
