#pragma once

#include <QByteArray>
#include <memory>

#include "core/common/result.h"
#include "engine/document/drawn_pdf.h"
#include "engine/document/invoice_document.h"

namespace fp::engine {

// An OFD file drawn into the PDF that stands for it (see convertOfdToPdf), with the invoice
// fields it states in its CustomData.
Result<DrawnAsPdf> drawOfdAsPdf(const QByteArray& bytes, const OpenOptions& options);

// The OFD's pages as the PDF they are drawn into: one drawing serves recognition, page images
// and sheets alike.
Result<std::unique_ptr<InvoiceDocument>> openOfdDocument(const QByteArray& bytes,
                                                         const OpenOptions& options);

}  // namespace fp::engine
