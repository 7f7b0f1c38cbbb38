#include "engine/invoice_reading.h"

#include "engine/qr_scan.h"

namespace fp::engine {

namespace {

constexpr char kNoPageText[] = "缺少可识别的页面图像";

bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load();
}

}  // namespace

InvoiceReading readInvoice(const QByteArray& bytes, DocumentKind kind, const OpenOptions& options,
                           const std::atomic<bool>* cancelled) {
    InvoiceReading reading;
    auto opened = openInvoiceDocument(bytes, kind, options);
    if (!opened) {
        reading.previewError = opened.error();
        reading.recognitionError = kNoPageText;
        reading.consoleDetail = kNoPageText;
        return reading;
    }
    const InvoiceDocument& document = *opened.value();
    for (int i = 0; i < document.pageCount(); ++i)
        reading.pages.push_back(document.pageImageSize(i));
    if (isCancelled(cancelled)) return reading;

    const auto scan = scanInvoiceQr(document);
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
