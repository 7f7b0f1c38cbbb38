#pragma once

#include <QByteArray>
#include <memory>

#include "core/common/result.h"
#include "engine/document/invoice_document.h"

namespace fp::engine {

// A PDF invoice: its pages drawn by Qt PDF, printable annotations (seals) folded into the page
// first.
Result<std::unique_ptr<InvoiceDocument>> openPdfDocument(const QByteArray& bytes,
                                                         const OpenOptions& options);

}  // namespace fp::engine
