#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <string>
#include <vector>

class QPDFWriter;

// Small invoice files made in memory: QR images, one-page PDFs with exact page boxes,
// transparent PNGs, JPEGs with an EXIF orientation, encrypted and empty PDFs.
namespace fixtures {

// A QR code of `text` (UTF-8) with a quiet zone of four modules, `module` pixels a module,
// black on white; `transparentLight` makes the light modules transparent instead.
QImage qrImage(const std::string& text, int module = 4, bool transparentLight = false);

// Something drawn on a PDF page: an image at `rect` in points, measured from the page's
// top-left corner as the page is stored (before any /Rotate).
struct Placed {
    QImage image;
    QRectF rect;
};

// An annotation whose appearance is a red square filling `rect` (top-left-based points).
struct Annotation {
    std::string subtype;  // "/Widget" (a signature field) or e.g. "/Stamp"
    QRectF rect = {};
    int flags = 4;  // /F: 4 printable, 2 hidden
};

struct PdfPage {
    QSizeF points;
    std::vector<Placed> images = {};
    int rotate = 0;            // the page's /Rotate
    std::string content = "";  // more page content, in PDF operators
    std::vector<Annotation> annotations = {};
    QRectF cropBox = {};     // the page's /CropBox (top-left-based points); none when empty
    bool helvetica = false;  // the resources name Helvetica /Helv, for text in `content`
};

// A PDF of these pages; user and owner passwords make it encrypted (AES-256).
// The bytes of a document written by `writer` (set up as wanted) into memory.
QByteArray written(QPDFWriter& writer);

QByteArray pdf(const std::vector<PdfPage>& pages, const std::string& userPassword = "",
               const std::string& ownerPassword = "");

// A one-page PDF of `page` whose content goes on with a second stream qpdf cannot decode
// (Flate-marked garbage); PDFium draws the first stream and skips the second.
QByteArray pdfWithUndecodableContent(const PdfPage& page);

QByteArray png(const QImage& image);
// A JPEG whose stored pixels are `image` and whose EXIF Orientation tag is `orientation`.
QByteArray jpegWithOrientation(const QImage& image, int orientation);

// A QR image on an opaque white page image of `size`, at `rect`.
QImage pageWithQr(QSize size, const std::string& text, const QRect& rect);

// The text a PDF shows, as pdftotext reads it (pages apart by form feeds); empty when the
// tool is missing.
QString pdfText(const QByteArray& pdf);

}  // namespace fixtures
