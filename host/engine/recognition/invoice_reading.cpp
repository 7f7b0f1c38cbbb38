#include "engine/recognition/invoice_reading.h"

#include <QString>

#include "engine/common/engine_error.h"
#include "engine/kinds/document_kind.h"
#include "engine/recognition/qr_scan.h"

namespace fp::engine {

namespace {

bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load();
}

}  // namespace

bool codeCarriesTotal(const std::string& type) {
    return type == "31" || type == "32" || type == "51" || type == "61";
}

void applyCodeFacts(InvoiceReading& reading) {
    const InvoiceFields& fields = reading.fields;
    if (fields.amountKnown && fields.amount < 0) reading.redLetter = true;
    if (fields.amountKnown && codeCarriesTotal(fields.type)) {
        reading.totalWithTax = fields.amount;
        reading.totalSource = "二维码";
    }
    if (!fields.buyerName.empty() && reading.parties.buyer.empty()) {
        reading.parties.buyer.name = fields.buyerName;
    }
}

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
    applyInvoiceData(data, std::string(), reading);
    reading.consoleDetail = "XML " + data.fields.number;
    return reading;
}

namespace {

std::string amountText(double value) {
    return QString::number(value, 'f', 2).toStdString();
}

}  // namespace

void applyInvoiceData(const EInvoiceData& data, const std::string& source,
                      InvoiceReading& reading) {
    const auto named = [&source](const char* field) {
        return source.empty() ? std::string(field) : source + " " + field;
    };
    const auto state = [&](const char* field, const std::string& value) {
        if (!value.empty()) reading.statements.push_back({field, named(field), value});
    };
    state("发票号码", data.fields.number);
    state("发票代码", data.fields.code);
    state("开票日期", data.fields.date);
    if (data.totalWithTax) state("价税合计", amountText(*data.totalWithTax));
    if (data.amountWithoutTax) state("合计金额", amountText(*data.amountWithoutTax));
    if (data.taxAmount) state("合计税额", amountText(*data.taxAmount));
    if (!data.seller.empty()) reading.parties.seller = data.seller;
    if (!data.buyer.empty()) reading.parties.buyer = data.buyer;
    if (data.amountWithoutTax) reading.amountWithoutTax = data.amountWithoutTax;
    if (data.taxAmount) reading.taxAmount = data.taxAmount;
    if (data.taxRate) reading.taxRate = data.taxRate;
    if (!data.journey.empty()) reading.journey = data.journey;
    if (!data.originalNumber.empty()) reading.originalNumber = data.originalNumber;
    if ((data.totalWithTax && *data.totalWithTax < 0) || data.fields.amount < 0) {
        reading.redLetter = true;
    }
    if (data.totalWithTax && reading.totalSource != "二维码") {
        reading.totalWithTax = data.totalWithTax;
        reading.totalSource = "数据文件";
    }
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
        applyCodeFacts(reading);
    } else {
        reading.recognitionError = std::move(payload.error);
    }
    reading.consoleDetail = std::move(payload.detail);
    return reading;
}

}  // namespace fp::engine
