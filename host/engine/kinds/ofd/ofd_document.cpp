#include "engine/kinds/ofd/ofd_document.h"

#include "engine/kinds/ofd/ofd_to_pdf.h"
#include "engine/kinds/pdf/pdf_document.h"

namespace fp::engine {

Result<DrawnAsPdf> drawOfdAsPdf(const QByteArray& bytes, const OpenOptions& options) {
    ofd::ArchiveLimits limits;
    limits.maxTotalBytes = options.maxUnpackedBytes;
    return convertOfdToPdf(bytes, limits, options.cancelled);
}

// The OFD's pages as the PDF they are drawn into: one drawing serves recognition, page images
// and sheets alike.
Result<std::unique_ptr<InvoiceDocument>> openOfdDocument(const QByteArray& bytes,
                                                         const OpenOptions& options) {
    auto drawn = drawOfdAsPdf(bytes, options);
    if (!drawn) return Error{drawn.error()};
    return openPdfDocument(drawn.value().pdf, options);
}

}  // namespace fp::engine
