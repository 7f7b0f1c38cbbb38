#include "engine/ofd_document.h"

#include "engine/document_readers.h"
#include "engine/ofd_to_pdf.h"

namespace fp::engine {

Result<DrawnAsPdf> drawOfdAsPdf(const QByteArray& bytes, const OpenOptions& options) {
    ofd::ArchiveLimits limits;
    limits.maxTotalBytes = options.maxUnpackedBytes;
    auto converted = convertOfdToPdf(bytes, limits);
    if (!converted) return Error{converted.error()};
    DrawnAsPdf drawn;
    drawn.pdf = std::move(converted.value().pdf);
    drawn.notes = std::move(converted.value().notes);
    drawn.statedFields = std::move(converted.value().statedFields);
    return drawn;
}

namespace detail {

// The OFD's pages as the PDF they are drawn into: one drawing serves recognition, page images
// and sheets alike.
Result<std::unique_ptr<InvoiceDocument>> openOfdDocument(const QByteArray& bytes,
                                                         const OpenOptions& options) {
    auto drawn = drawOfdAsPdf(bytes, options);
    if (!drawn) return Error{drawn.error()};
    return openPdfDocument(drawn.value().pdf, options);
}

}  // namespace detail

}  // namespace fp::engine
