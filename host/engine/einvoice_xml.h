#pragma once

#include <QByteArray>
#include <optional>
#include <string>

#include "core/common/result.h"
#include "engine/invoice_parties.h"
#include "engine/invoice_payload.h"

namespace fp::engine {

// What a fully digital (数电) invoice's XML states.
struct EInvoiceData {
    // Type ("31" special, "32" ordinary, "" when the XML says neither), number, date
    // (yyyy-mm-dd), amount with tax (the figure the invoice's code carries); no code or check
    // code.
    InvoiceFields fields;
    InvoiceParty seller;
    InvoiceParty buyer;
    std::optional<double> amountWithoutTax;
    std::optional<double> taxAmount;
};

// Reads the tax platform's invoice XML: a root element EInvoice, in any namespace or none, a
// UTF-8 byte-order mark allowed. A red (negative) invoice keeps its sign. Anything else fails
// with "不是数电发票 XML"; an EInvoice without a number or an amount fails with what is missing.
Result<EInvoiceData> readEInvoiceXml(const QByteArray& bytes);

}  // namespace fp::engine
