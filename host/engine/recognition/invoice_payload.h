#pragma once

#include <string>

#include "core/common/result.h"
#include "engine/document/invoice_fields.h"
#include "engine/recognition/qr_scan.h"

namespace fp::engine {

// The one implementation of the payload rules: comma-separated fields (0 version, 1 type,
// 2 code, 3 number, 4 amount, 5 date, 6 check code), checked in the order type, code, date,
// number, amount, check code, with the texts "发票二维码字段数量不足", "开票日期不能为空",
// "开票日期不是有效日期", "发票号码不能为空", "发票金额格式不正确". A railway e-ticket
// (six fields, the third a 20-digit ticket number, the fourth an amount) reads as type "51"
// with that number, the amount and the date, and no code or check code.
Result<InvoiceFields> parseInvoiceQr(const std::string& text);

// A scanned code to fields: parseInvoiceQr for codes from the top-left regions; codes found
// further away must also be plausible. Blockchain invoices' verify URLs are read from their
// query. On failure `error` is the entry's recognition error and `detail` the console line's
// detail (the text found and why it was not taken).
struct PayloadOutcome {
    bool ok = false;
    InvoiceFields fields;
    std::string error;
    std::string detail;
};
PayloadOutcome readInvoicePayload(const QrScan& scan);

}  // namespace fp::engine
