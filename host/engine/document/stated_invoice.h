#pragma once

#include <optional>
#include <string>

#include "engine/document/invoice_fields.h"
#include "engine/document/invoice_parties.h"

namespace fp::engine {

// What an invoice's data file states: the tax platform's XML of a fully digital (数电)
// invoice, the XBRL file of a railway or air e-ticket, the older e-invoice XML.
struct EInvoiceData {
    // Type ("31" special, "32" ordinary, "51" railway, "61" air, "" when the file says none),
    // code (older e-invoices only), number, date (yyyy-mm-dd) and the amount the invoice's own
    // code carries (with tax for 数电 invoices and tickets, without for the older e-invoices);
    // no check code.
    InvoiceFields fields;
    InvoiceParty seller;
    InvoiceParty buyer;
    std::optional<double> amountWithoutTax;
    std::optional<double> taxAmount;
    std::optional<double> totalWithTax;  // 价税合计
    std::optional<double> taxRate;       // as a fraction: 0.09
    // From → to, train or flight, date of travel; several segments joined by "；".
    std::string journey;
    // A refund or red-letter ticket: what was refunded and the ticket it reverses.
    std::optional<double> amountRefunded;
    std::string originalNumber;
};

}  // namespace fp::engine
