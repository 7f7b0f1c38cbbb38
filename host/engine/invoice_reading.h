#pragma once

#include <QByteArray>
#include <QSize>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine/einvoice_xml.h"
#include "engine/invoice_document.h"
#include "engine/invoice_parties.h"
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

    // The file's own format as its kind names it ("PDF", "OFD", "XML", "图片"), whatever it
    // is kept as.
    std::string format;
    // The file has no page by its nature (an XML invoice): it is listed, not printed.
    bool pageless = false;
    // What the file states beside its code, or its text layer gives without doubt.
    InvoiceParties parties;
    std::optional<double> amountWithoutTax;
    std::optional<double> taxAmount;
    // The fields ("发票号码", "开票日期", "金额") the file states otherwise than its code.
    std::vector<std::string> mismatches;
    // The SHA-256 of the file's bytes as read, in lower-case hex; empty when none were read.
    std::string sha256;
};

// The reading of a file none of whose pages can be drawn, for `previewError`.
InvoiceReading unreadableReading(const std::string& previewError);

// The reading of a file with no page that states its invoice itself (the tax platform's XML):
// recognised with the stated fields, or not with why.
InvoiceReading pagelessReading(const Result<EInvoiceData>& stated);

// Opens the bytes, measures every page and reads the invoice code of the first. Never throws;
// every failure ends in the reading. Returns early (with whatever it has) once `cancelled`
// becomes true.
InvoiceReading readInvoice(const QByteArray& bytes, DocumentKind kind, const OpenOptions& options,
                           const std::atomic<bool>* cancelled = nullptr);

}  // namespace fp::engine
