#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <memory>

#include "core/common/result.h"

namespace fp::engine {

// What kind of invoice file the bytes are.
enum class DocumentKind { Pdf, Image, Ofd, Xml };

// The file cap: the largest file the engine reads, and the most an archive (an OFD, a ZIP
// bundle with the bundles inside it) may unpack to.
inline constexpr qint64 kMaxFileBytes = 200LL * 1024 * 1024;

struct OpenOptions {
    // Pixels per point of a PDF page image (216 dpi).
    double pdfScale = 3.0;
    // Image files: the longer edge is capped; a picture within the cap is used at its own size.
    int imageMaxEdge = 7000;
    // A page image with more pixels than this is refused rather than drawn.
    qint64 maxPagePixels = 200'000'000;
    // An archive (OFD) larger than this once unpacked is refused as damaged.
    qint64 maxUnpackedBytes = kMaxFileBytes;
};

// One opened invoice file. Pages are drawn at the page-image scale: a PDF page at pdfScale
// pixels per point after the page's own rotation, an image at its capped size and
// turned by its EXIF orientation. Safe to use from one thread at a time.
class InvoiceDocument {
  public:
    virtual ~InvoiceDocument() = default;

    virtual int pageCount() const = 0;
    // Size in pixels of page `index` (0-based) as a page image.
    virtual QSize pageImageSize(int index) const = 0;
    // `region` (page-image pixels, clipped to the page) of page `index`, drawn on white, in
    // Format_RGB32. Errors are the texts shown under the entry ("预览失败：…").
    virtual Result<QImage> render(int index, const QRect& region) const = 0;
};

// Page-image size of a PDF page `points` large (after its own rotation): each edge times
// `scale`, fractions dropped.
QSize pdfPageImageSize(QSizeF points, double scale);

// Page-image size of an image file whose (EXIF-turned) natural size is `natural`: the longer
// edge capped at options.imageMaxEdge, each edge rounded and at least 1.
QSize imageTargetSize(QSize natural, const OpenOptions& options);

// Opens an invoice from bytes read once by the caller. Damaged, encrypted or unreadable
// documents and over-sized pages fail with a text for the user.
Result<std::unique_ptr<InvoiceDocument>> openInvoiceDocument(const QByteArray& bytes,
                                                             DocumentKind kind,
                                                             const OpenOptions& options);

}  // namespace fp::engine
