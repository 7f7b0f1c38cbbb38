#pragma once

#include <optional>

#include "engine/document/invoice_fields.h"
#include "engine/document/invoice_parties.h"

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

}  // namespace fp::engine
