#include "engine/kinds/pdf/pdf_document.h"

#include <QBuffer>
#include <QPdfDocument>
#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

#include "engine/common/drawing_turns.h"
#include "engine/kinds/pdf/annotation_flags.h"
#include "engine/kinds/pdf/pdf_pictures.h"
#include "engine/kinds/pdf/qpdf_bytes.h"

namespace fp::engine {

namespace {

// Qt PDF draws annotations but not form widgets, and e-invoices often carry their seal in a
// signature widget. Documents with widgets get every visible annotation folded into the page
// content first; any trouble there leaves the bytes as they were for Qt PDF to judge.
QByteArray withWidgetsFlattened(const QByteArray& bytes) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("invoice.pdf", bytes.constData(), static_cast<size_t>(bytes.size()));
        QPDFPageDocumentHelper pages(pdf);
        bool hasWidgets = false;
        for (auto& page : pages.getAllPages()) {
            if (!page.getAnnotations("/Widget").empty()) {
                hasWidgets = true;
                break;
            }
        }
        if (!hasWidgets) return bytes;
        QPDFAcroFormDocumentHelper(pdf).generateAppearancesIfNeeded();
        pages.flattenAnnotations(0, kUnshownAnnotationFlags);
        QPDFWriter writer(pdf);
        // Streams pass through as they are; only the page content and the catalogue change.
        writer.setDecodeLevel(qpdf_dl_none);
        return writtenBytes(writer, bytes.size());
    } catch (const std::exception&) {
        return bytes;
    }
}

// Qt PDF leaves the page background transparent (straight alpha); lay it on white paper.
QImage onWhite(QImage image) {
    if (image.format() != QImage::Format_ARGB32) image.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 255) continue;
            const auto blend = [alpha](int channel) {
                return (channel * alpha + 255 * (255 - alpha) + 127) / 255;
            };
            row[x] = qRgb(blend(qRed(pixel)), blend(qGreen(pixel)), blend(qBlue(pixel)));
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

class PdfDocument final : public InvoiceDocument {
  public:
    explicit PdfDocument(QByteArray bytes) : bytes_(std::move(bytes)), buffer_(&bytes_) {}

    // Every call into Qt PDF takes its process-wide lock, closing too: in a turn, it waits by
    // rank like the drawings, and a reader's slot serves another meanwhile.
    ~PdfDocument() override {
        const DrawingTurn turn;
        document_.close();
    }

    Status load(const OpenOptions& options) {
        if (!buffer_.open(QIODevice::ReadOnly)) return engineError(EngineError::PdfDamaged);
        std::vector<QSizeF> points;
        {
            const DrawingTurn turn;
            document_.load(&buffer_);
            for (int i = 0; i < document_.pageCount(); ++i)
                points.push_back(document_.pagePointSize(i));
        }
        const auto error = document_.error();
        // Qt PDF calls a document without pages failed, though PDFium read it without error.
        const bool noPages = error == QPdfDocument::Error::None && points.empty();
        if (document_.status() != QPdfDocument::Status::Ready && !noPages) {
            return engineError(error == QPdfDocument::Error::IncorrectPassword ||
                                       error == QPdfDocument::Error::UnsupportedSecurityScheme
                                   ? EngineError::PdfEncrypted
                                   : EngineError::PdfDamaged);
        }
        scale_ = options.pdfScale;
        sizes_.reserve(points.size());
        for (const QSizeF& page : points) {
            const QSize size = pdfPageImageSize(page, options.pdfScale);
            if (const auto problem = detail::pageSizeProblem(size, options.maxPagePixels)) {
                return engineError(*problem);
            }
            sizes_.push_back(size);
        }
        return ok();
    }

    int pageCount() const override { return static_cast<int>(sizes_.size()); }

    QSize pageImageSize(int index) const override {
        return index >= 0 && index < pageCount() ? sizes_[static_cast<size_t>(index)] : QSize();
    }

    Result<QImage> render(int index, const QRect& region) const override {
        const QSize page = pageImageSize(index);
        const QRect area = detail::clipToPage(region, page);
        if (area.isEmpty()) return engineError(EngineError::RenderFailed);
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        QImage drawn;
        if (area.size() == page) {
            const DrawingTurn turn;
            drawn = document_.render(index, page, options);
        } else {
            // Qt scales a clipped drawing by (clip width - 1) / image width: a clip one pixel
            // larger than the image keeps exactly the whole page's scale.
            options.setScaledClipRect(QRect(area.topLeft(), area.size() + QSize(1, 1)));
            options.setScaledSize(page);
            const DrawingTurn turn;
            drawn = document_.render(index, area.size(), options);
        }
        if (drawn.isNull() || drawn.size() != area.size())
            return engineError(EngineError::RenderFailed);
        return onWhite(std::move(drawn));
    }

    // Read by qpdf, outside Qt PDF's lock.
    std::vector<QImage> picturesWithin(int index, const QRect& region) const override {
        return fp::engine::picturesWithin(bytes_, pageCount(), index, pageImageSize(index), scale_,
                                          region);
    }

  private:
    QByteArray bytes_;
    QBuffer buffer_;
    // QPdfDocument::render is not const, though drawing changes nothing a caller can see.
    mutable QPdfDocument document_;
    std::vector<QSize> sizes_;
    double scale_ = 0;
};

}  // namespace

Result<std::unique_ptr<InvoiceDocument>> openPdfDocument(const QByteArray& bytes,
                                                         const OpenOptions& options) {
    auto document = std::make_unique<PdfDocument>(withWidgetsFlattened(bytes));
    if (auto loaded = document->load(options); !loaded) return Error{loaded.error()};
    return std::unique_ptr<InvoiceDocument>(std::move(document));
}

}  // namespace fp::engine
