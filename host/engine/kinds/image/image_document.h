#pragma once

#include <QByteArray>
#include <memory>

#include "core/common/result.h"
#include "engine/document/invoice_document.h"

namespace fp::engine {

// A picture invoice (PNG, JPEG): one page, turned by its EXIF orientation, its longer edge capped.
Result<std::unique_ptr<InvoiceDocument>> openImageDocument(const QByteArray& bytes,
                                                           const OpenOptions& options);

}  // namespace fp::engine
