#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/common/result.h"
#include "engine/common/engine_error.h"
#include "engine/common/file_limits.h"

namespace fp::engine {

// What kind of invoice file the bytes are.
enum class DocumentKind { Pdf, Image, Ofd, Xml };

struct OpenOptions {
    // Pixels per point of a PDF page image (216 dpi).
    double pdfScale = 3.0;
    // Image files: the longer edge is capped; a picture within the cap is used at its own size.
    int imageMaxEdge = 7000;
    // A page image with more pixels than this is refused rather than drawn.
    qint64 maxPagePixels = 200'000'000;
    // An archive (OFD) larger than this once unpacked is refused as damaged.
    qint64 maxUnpackedBytes = kMaxFileBytes;
    // Set when the reading is no longer wanted: long steps (drawing an OFD, scanning a page,
    // reading a text layer) look at it often and stop early. Not owned.
    const std::atomic<bool>* cancelled = nullptr;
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
    // Bytes of the readers' image budget (ImageBudget::readers) the document holds for its own
    // pixels and their scans: a scan of it asks only for what goes beyond.
    virtual std::int64_t heldImageBytes() const { return 0; }
    // The pictures the file holds that page `index` shows wholly inside `region` (page-image
    // pixels), each in grey from its own pixels, when they can be told without drawing the page
    // and look as drawn; else none. A kind that holds none gives none.
    virtual std::vector<QImage> picturesWithin(int index, const QRect& region) const {
        (void)index;
        (void)region;
        return {};
    }
};

// Page-image size of a PDF page `points` large (after its own rotation): each edge times
// `scale`, fractions dropped.
QSize pdfPageImageSize(QSizeF points, double scale);

// Page-image size of an image file whose (EXIF-turned) natural size is `natural`: the longer
// edge capped at options.imageMaxEdge, each edge rounded and at least 1.
QSize imageTargetSize(QSize natural, const OpenOptions& options);

// What every kind's reader checks the same way.
namespace detail {

// Checks a page-image size against the pixel limit; none when it may be drawn.
std::optional<EngineError> pageSizeProblem(QSize size, qint64 maxPagePixels);

// `region` clipped to a page of `pageSize`; empty when nothing of it lies on the page.
QRect clipToPage(const QRect& region, QSize pageSize);

}  // namespace detail

}  // namespace fp::engine
