#include "engine/kinds/image/image_document.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "engine/common/image_budget.h"
#include "engine/document/picture_decoding.h"

namespace fp::engine {

namespace {

// One image file as a one-page document. The decoded image is kept and scaled to its page
// size at the first drawing that needs it.
class ImageDocument final : public InvoiceDocument {
  public:
    ImageDocument(QImage image, QSize size, std::unique_ptr<ImageBudget::Share> share,
                  std::int64_t shared)
        : share_(std::move(share)), shared_(shared), image_(std::move(image)), size_(size) {}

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

    std::int64_t heldImageBytes() const override { return shared_; }

  private:
    // Before the pixels, so that it goes after them.
    std::unique_ptr<ImageBudget::Share> share_;
    std::int64_t shared_ = 0;
    mutable QImage image_;
    QSize size_;
};

// Bytes a pixel of a picture holds while it is read: its decoded colour, which a drawing of the
// whole shares, then the grey of it, what zxing makes of the grey, and the grey inverted.
constexpr std::int64_t kPictureBytesPerPixel = 4 + 1 + 2 + 1;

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
    // A phone photo is 48 MB decoded. Readers take the next file while one scans a photo, so
    // photos would pile up decoded: their pixels come out of the readers' image budget, asked
    // for before decoding and held until the document goes, scans included. A size the
    // header does not state is asked for once known.
    std::unique_ptr<ImageBudget::Share> share;
    const auto budgetFor = [&share](QSize size) {
        const std::int64_t bytes = kPictureBytesPerPixel * size.width() * size.height();
        share = std::make_unique<ImageBudget::Share>(ImageBudget::readers(), bytes);
        return bytes;
    };
    std::int64_t shared = 0;
    if (stored.isValid()) shared = budgetFor(stored.expandedTo(imageTargetSize(stored, options)));
    // A stated size was checked above; one the header does not state is left to Qt's limit.
    QImage image =
        readBoundedPicture(reader, std::min(options.maxPagePixels, kMaxPicturePixels), false);
    if (image.isNull()) return engineError(EngineError::ImageUndecodable);
    const QSize size = imageTargetSize(image.size(), options);
    if (const auto problem = detail::pageSizeProblem(size, options.maxPagePixels)) {
        return engineError(*problem);
    }
    if (!share) shared = budgetFor(image.size().expandedTo(size));
    return std::unique_ptr<InvoiceDocument>(
        std::make_unique<ImageDocument>(std::move(image), size, std::move(share), shared));
}

}  // namespace fp::engine
