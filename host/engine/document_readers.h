#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>

#include "core/common/result.h"
#include "engine/engine_error.h"
#include "engine/invoice_document.h"

// The readers behind openInvoiceDocument, one per document kind.
namespace fp::engine::detail {

Result<std::unique_ptr<InvoiceDocument>> openPdfDocument(const QByteArray& bytes,
                                                         const OpenOptions& options);
Result<std::unique_ptr<InvoiceDocument>> openImageDocument(const QByteArray& bytes,
                                                           const OpenOptions& options);
Result<std::unique_ptr<InvoiceDocument>> openOfdDocument(const QByteArray& bytes,
                                                         const OpenOptions& options);

// Checks a page-image size against the pixel limit; none when it may be drawn.
std::optional<EngineError> pageSizeProblem(QSize size, qint64 maxPagePixels);

// `region` clipped to a page of `pageSize`; empty when nothing of it lies on the page.
QRect clipToPage(const QRect& region, QSize pageSize);

}  // namespace fp::engine::detail
