#pragma once

#include <QByteArray>
#include <optional>
#include <string>

#include "core/common/result.h"
#include "engine/document/stated_invoice.h"

namespace fp::engine {

// Reads the tax platform's invoice XML: a root element EInvoice, in any namespace or none, a
// UTF-8 byte-order mark allowed. A red (negative) invoice keeps its sign. Anything else fails
// with "不是数电发票 XML"; an EInvoice without a number or an amount fails with what is missing.
Result<EInvoiceData> readEInvoiceXml(const QByteArray& bytes);

}  // namespace fp::engine
