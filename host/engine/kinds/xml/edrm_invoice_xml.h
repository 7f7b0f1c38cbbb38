#pragma once

#include "core/common/result.h"
#include "engine/document/stated_invoice.h"
#include "engine/kinds/xml/xml_texts.h"

namespace fp::engine {

// The older e-invoice data file (root eInvoice, fp: fields), from its texts: code, number,
// date, the amount without tax its invoice's code carries, tax, total with tax and parties.
Result<EInvoiceData> readEdrmInvoice(const XmlTexts& texts);

}  // namespace fp::engine
