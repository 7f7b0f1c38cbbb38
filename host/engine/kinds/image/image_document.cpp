#include "engine/kinds/image/image_document.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "engine/document/picture_decoding.h"

namespace fp::engine {

namespace {

// One image file as a one-page document. The decoded image is kept and scaled to its page
// size at the first drawing that needs it.
class ImageDocument final : public InvoiceDocument {
  public:
    ImageDocument(QImage image, QSize size) : image_(std::move(image)), size_(size) {}

    int pageCount() const override { return 1; }

    QSize pageImageSize(int index) const override { return index == 0 ? size_ : QSize(); }

    Result<QImage> render(int index, const QRect& region) const override {
        const QRect area = index == 0 ? detail::clipToPage(region, size_) : QRect();
        if (area.isEmpty()) return engineError(EngineError::RenderFailed);
        if (image_.size() != size_) {
            image_ = image_.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (image_.isNull()) return engineError(EngineError::RenderFailed);
        }
        QImage drawn;
        if (image_.hasAlphaChannel()) {
            // Transparent parts show the white paper, as on the page's white canvas.
            drawn = QImage(area.size(), QImage::Format_RGB32);
            if (drawn.isNull()) return engineError(EngineError::RenderFailed);
            drawn.fill(Qt::white);
            QPainter painter(&drawn);
            painter.drawImage(QPoint(0, 0), image_, area);
        } else if (area == image_.rect()) {
            // The whole picture shares its pixels: a phone photo is 48 MB a copy.
            drawn = image_.convertToFormat(QImage::Format_RGB32);
        } else {
            drawn = image_.copy(area).convertToFormat(QImage::Format_RGB32);
        }
        if (drawn.isNull()) return engineError(EngineError::RenderFailed);
        return drawn;
    }

  private:
    mutable QImage image_;
    QSize size_;
};

}  // namespace

Result<std::unique_ptr<InvoiceDocument>> openImageDocument(const QByteArray& bytes,
                                                           const OpenOptions& options) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return engineError(EngineError::ImageUndecodable);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Turned by the EXIF orientation, as a browser draws a photo.
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > options.maxPagePixels) {
        return engineError(EngineError::PageTooLarge);
    }
    // A stated size was checked above; one the header does not state is left to Qt's limit.
    QImage image =
        readBoundedPicture(reader, std::min(options.maxPagePixels, kMaxPicturePixels), false);
    if (image.isNull()) return engineError(EngineError::ImageUndecodable);
    const QSize size = imageTargetSize(image.size(), options);
    if (const auto problem = detail::pageSizeProblem(size, options.maxPagePixels)) {
        return engineError(*problem);
    }
    return std::unique_ptr<InvoiceDocument>(
        std::make_unique<ImageDocument>(std::move(image), size));
}

}  // namespace fp::engine
