#pragma once

#include <QByteArray>
#include <QSize>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine/document/invoice_document.h"
#include "engine/document/invoice_parties.h"
#include "engine/document/stated_invoice.h"
#include "engine/recognition/invoice_payload.h"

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
    // What the file states of its invoice beside its code, for the page to check against the
    // code of whichever file of the invoice it reads: each statement's field ("发票号码",
    // "发票代码", "开票日期", "价税合计", "合计金额", "合计税额"), the name it was stated under
    // and the value (dates as yyyy-mm-dd).
    struct Statement {
        std::string field;
        std::string source;
        std::string value;
    };
    std::vector<Statement> statements;
    // 价税合计 and where it came from: "二维码" (数电 codes carry it), "数据文件",
    // "OFD内嵌数据" or "PDF文字".
    std::optional<double> totalWithTax;
    std::string totalSource;
    std::optional<double> taxRate;
    // A red-letter (负数) invoice, and the invoice it reverses when the file names it.
    bool redLetter = false;
    std::string originalNumber;
    // A ticket's journey as its data file states it.
    std::string journey;
    // The ride-hailing platform the file names; a trip sheet's total of its trips.
    std::string platform;
    std::optional<double> tripSheetTotal;
    // The SHA-256 of the file's bytes as read, in lower-case hex; empty when none were read.
    std::string sha256;
};

// Takes an invoice data file's content into a reading: parties, amounts, the journey, the
// red-letter sign and, where the code gives no 价税合计, the file's; its fields as statements
// under `source` (a name prefixed to each field's, empty for the file itself).
void applyInvoiceData(const EInvoiceData& data, const std::string& source, InvoiceReading& reading);

// Whether a code of this type carries the total with tax (数电 invoices and tickets) rather
// than the amount without (classic invoices).
bool codeCarriesTotal(const std::string& type);

// What a recognised code tells beyond its fields: the red-letter sign, 价税合计 where the code
// carries it, the buyer a layout names.
void applyCodeFacts(InvoiceReading& reading);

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
