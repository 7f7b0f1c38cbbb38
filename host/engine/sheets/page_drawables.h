#pragma once

#include <QImageIOHandler>
#include <QTransform>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result.h"
#include "engine/document/invoice_document.h"
#include "engine/sheets/sheet_document.h"

// What goes into a cell: each invoice page made into an XObject of the output document once,
// by the cheapest faithful road (a PDF page as a form XObject, JPEG bytes as they are, a plain
// PNG's compressed pixels, else a lossless raster of the page image).
namespace fp::engine {

// A page ready to place: an XObject of the output document, the map from its own space onto the
// page as shown (the unit square, y downwards) and the page's shown proportions.
struct Drawable {
    SheetFill fill = SheetFill::Blank;
    std::string name;
    QPDFObjectHandle xobject;
    QTransform toShown;
    double width = 0;
    double height = 0;
    // Points per unit of width and height; 0 for a picture, which has no size of its own.
    double pointsPerUnit = 0;
};

// A page of a source, by the source's bytes (alive, and so unique, for the whole build).
using PageKey = std::pair<const QByteArray*, int>;

class PageDrawables {
  public:
    // `rasterPages` go in as pictures of their page image; `allRaster` puts every PDF page in so.
    PageDrawables(QPDF& out, std::set<PageKey> rasterPages, bool allRaster)
        : out_(out), rasterPages_(std::move(rasterPages)), allRaster_(allRaster) {}

    Result<Drawable> drawableFor(const SheetSource& source);
    // qpdf's warnings about the sources read so far.
    std::vector<std::string> warnings() const;

  private:
    // A source PDF read by qpdf with the annotations that show folded into the page content.
    // Copied pages read their fonts and images from it while the document is written, so it
    // and its bytes live until then.
    struct QpdfSource {
        std::shared_ptr<const QByteArray> bytes;
        std::unique_ptr<QPDF> pdf;
        std::vector<QPDFPageObjectHelper> pages;
        std::string error;
    };

    Result<Drawable> pdfPage(const SheetSource& source);
    Result<Drawable> jpegImage(const QByteArray& bytes);
    Result<Drawable> plainPngImage(const QByteArray& bytes);
    Result<Drawable> raster(const SheetSource& source);
    QpdfSource& qpdfSource(const std::shared_ptr<const QByteArray>& bytes);
    Drawable picture(SheetFill fill, QPDFObjectHandle image, int width, int height,
                     QImageIOHandler::Transformations orientation);
    std::string nextName(const char* prefix) { return prefix + std::to_string(++names_); }

    QPDF& out_;
    const std::set<PageKey> rasterPages_;
    const bool allRaster_;
    // The sources outlive the output document, whose copies refer to them.
    std::map<const QByteArray*, QpdfSource> qpdfSources_;
    std::map<const QByteArray*, std::unique_ptr<InvoiceDocument>> qtDocuments_;
    int names_ = 0;
    std::map<PageKey, Drawable> drawables_;
};

}  // namespace fp::engine
