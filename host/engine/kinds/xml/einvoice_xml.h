#pragma once

#include <QByteArray>

#include "core/common/result.h"
#include "engine/document/stated_invoice.h"
#include "engine/kinds/xml/xml_texts.h"

namespace fp::engine {

// Reads an invoice's data file, told by its root: the tax platform's EInvoice (in any
// namespace or none), a railway or air e-ticket's XBRL instance, the older eInvoice. A red
// (negative) invoice keeps its sign. Anything else fails with "不是发票数据文件"; a file
// without a number or an amount fails with what is missing.
Result<EInvoiceData> readEInvoiceXml(const QByteArray& bytes);

// The tax platform's EInvoice, from its texts.
Result<EInvoiceData> readPlatformEInvoice(const XmlTexts& texts);

}  // namespace fp::engine
