#pragma once

#include <QByteArray>
#include <QSize>
#include <atomic>
#include <string>
#include <vector>

#include "engine/invoice_document.h"
#include "engine/invoice_payload.h"

namespace fp::engine {

// Everything the page learns about one invoice file.
struct InvoiceReading {
    std::vector<QSize> pages;  // page-image sizes in page order; empty when previewError is set
    std::string previewError;  // why no page images can be made ("" when they can)
    bool recognized = false;
    InvoiceFields fields;          // when recognized
    std::string recognitionError;  // when not
    // The detail of the console line "[二维码识别成功] {name}" (the QR text) or
    // "[二维码识别失败] {name}" (the error, or what was found and why it was not taken).
    std::string consoleDetail;
    // Further console lines about the file: parts of it that could not be drawn, invoice
    // fields it states that differ from its code's.
    std::vector<std::string> notes;
};

// The reading of a file none of whose pages can be drawn, for `previewError`.
InvoiceReading unreadableReading(const std::string& previewError);

// Opens the bytes, measures every page and reads the invoice code of the first. Never throws;
// every failure ends in the reading. Returns early (with whatever it has) once `cancelled`
// becomes true.
InvoiceReading readInvoice(const QByteArray& bytes, DocumentKind kind, const OpenOptions& options,
                           const std::atomic<bool>* cancelled = nullptr);

}  // namespace fp::engine
