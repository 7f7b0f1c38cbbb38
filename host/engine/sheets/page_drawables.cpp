#include "engine/sheets/page_drawables.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <optional>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/common/engine_error.h"
#include "engine/kinds/document_kind.h"
#include "engine/kinds/image/image_headers.h"
#include "engine/kinds/pdf/annotation_flags.h"
#include "engine/sheets/pdf_content.h"

namespace fp::engine {

namespace {

// The page-image scale a PDF page drawn as a raster has (pixels per point).
constexpr double kRasterScale = OpenOptions{}.pdfScale;

// An image XObject's unit square (y upwards, its first row at the top) onto the unit square
// of its stored pixels with y downwards.
QTransform imageSpaceToStored() {
    return QTransform(1, 0, 0, -1, 0, 1);
}

// The turn QImageReader's autoTransform gives a picture for its EXIF orientation, in the order
// Qt applies it: mirror, flip, then a quarter turn clockwise.
QTransform orientationTurn(QImageIOHandler::Transformations transformation) {
    const QTransform mirror(-1, 0, 0, 1, 1, 0);
    const QTransform flip(1, 0, 0, -1, 0, 1);
    QTransform turn;
    if (transformation.testFlag(QImageIOHandler::TransformationMirror)) turn *= mirror;
    if (transformation.testFlag(QImageIOHandler::TransformationFlip)) turn *= flip;
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90)) turn *= quarterTurn();
    return turn;
}

// ---- Page boxes as Qt PDF measures them ----

// A normalised rectangle (llx ≤ urx, lly ≤ ury), or none when `box` is no rectangle.
std::optional<QPDFObjectHandle::Rectangle> rectangleOf(QPDFObjectHandle box) {
    if (!box.isRectangle()) return std::nullopt;
    const auto r = box.getArrayAsRectangle();
    return QPDFObjectHandle::Rectangle(std::min(r.llx, r.urx), std::min(r.lly, r.ury),
                                       std::max(r.llx, r.urx), std::max(r.lly, r.ury));
}

bool isEmpty(const QPDFObjectHandle::Rectangle& r) {
    return !(r.llx < r.urx && r.lly < r.ury);
}

// The area PDFium shows and measures (so Qt PDF's page size and page image): the crop box
// clipped to the media box, the media box without one, US Letter without either.
QPDFObjectHandle::Rectangle shownBox(QPDFPageObjectHelper& page) {
    auto media = rectangleOf(page.getAttribute("/MediaBox", false));
    if (!media || isEmpty(*media)) media = QPDFObjectHandle::Rectangle(0, 0, 612, 792);
    const auto crop = rectangleOf(page.getAttribute("/CropBox", false));
    if (!crop || isEmpty(*crop)) return *media;
    const QPDFObjectHandle::Rectangle clipped(
        std::max(crop->llx, media->llx), std::max(crop->lly, media->lly),
        std::min(crop->urx, media->urx), std::min(crop->ury, media->ury));
    return isEmpty(clipped) ? QPDFObjectHandle::Rectangle(0, 0, 0, 0) : clipped;
}

// Quarter turns clockwise of /Rotate, counted as PDFium counts them (any multiple of 90).
int quarterTurnsOf(QPDFPageObjectHelper& page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isNumber()) return 0;
    const double degrees = rotate.getNumericValue();
    if (!(std::abs(degrees) < 1e9)) return 0;
    const int quarters = static_cast<int>(degrees) / 90 % 4;
    return quarters < 0 ? quarters + 4 : quarters;
}

// ---- Image XObjects ----

QPDFObjectHandle imageDictionary(int width, int height, const char* colorSpace) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return dict;
}

// Bytes that are already in their final filtered form: the writer must not touch them.
QPDFObjectHandle encodedImage(QPDF& out, QPDFObjectHandle dict, std::string data,
                              const char* filter, QPDFObjectHandle decodeParms) {
    QPDFObjectHandle stream = out.newStream();
    stream.replaceDict(dict);
    stream.replaceStreamData(data, QPDFObjectHandle::newName(filter), decodeParms);
    stream.setFilterOnWrite(false);
    return stream;
}

// A picture's pixels as shown, on white, 8-bit grey when every pixel is grey, else RGB,
// Flate-compressed.
QPDFObjectHandle losslessImage(QPDF& out, const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const bool grey = image.allGray();
    const int channels = grey ? 1 : 3;
    std::string data;
    data.resize(static_cast<size_t>(image.width()) * image.height() * channels);
    char* sample = data.data();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            *sample++ = static_cast<char>(qRed(row[x]));
            if (grey) continue;
            *sample++ = static_cast<char>(qGreen(row[x]));
            *sample++ = static_cast<char>(qBlue(row[x]));
        }
    }
    // Compressed now rather than by the writer: a document of many pictures would otherwise
    // hold all their raw pixels until it is written.
    QByteArray packed = qCompress(QByteArray::fromRawData(data.data(), qsizetype(data.size())));
    data = std::string();
    QPDFObjectHandle stream = out.newStream();
    stream.replaceDict(
        imageDictionary(image.width(), image.height(), grey ? "/DeviceGray" : "/DeviceRGB"));
    // qCompress puts the length in four bytes before the zlib stream that /FlateDecode reads.
    stream.replaceStreamData(packed.mid(4).toStdString(), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    return stream;
}

}  // namespace

Result<Drawable> PageDrawables::drawableFor(const SheetSource& source) {
    if (!source.bytes) return engineError(EngineError::FileGone);
    const auto key = std::make_pair(source.bytes.get(), source.pageIndex);
    if (auto known = drawables_.find(key); known != drawables_.end()) return known->second;
    Result<Drawable> drawable = Error{""};
    if (source.kind == DocumentKind::Pdf) {
        if (!allRaster_ && !rasterPages_.count(key)) drawable = pdfPage(source);
    } else if (source.pageIndex == 0) {
        drawable = jpegImage(*source.bytes);
        if (!drawable) drawable = plainPngImage(*source.bytes);
    }
    if (!drawable) drawable = raster(source);
    if (drawable) drawables_.emplace(key, drawable.value());
    return drawable;
}

PageDrawables::QpdfSource& PageDrawables::qpdfSource(
    const std::shared_ptr<const QByteArray>& bytes) {
    auto [entry, added] = qpdfSources_.try_emplace(bytes.get());
    QpdfSource& source = entry->second;
    if (!added) return source;
    source.bytes = bytes;
    try {
        source.pdf = std::make_unique<QPDF>();
        // Warnings are collected for the console rather than printed.
        source.pdf->setSuppressWarnings(true);
        source.pdf->processMemoryFile("invoice.pdf", bytes->constData(),
                                      static_cast<size_t>(bytes->size()));
        // Seals often sit in signature widgets; fold whatever shows into the page content,
        // before anything is copied from this document.
        QPDFAcroFormDocumentHelper(*source.pdf).generateAppearancesIfNeeded();
        QPDFPageDocumentHelper helper(*source.pdf);
        helper.flattenAnnotations(0, kUnshownAnnotationFlags);
        source.pages = helper.getAllPages();
    } catch (const std::exception& e) {
        source.error = e.what();
        source.pages.clear();
    }
    return source;
}

// The page as a form XObject of its shown box, content read now so that a page qpdf cannot
// decode goes in as a raster instead of failing the whole document when it is written.
Result<Drawable> PageDrawables::pdfPage(const SheetSource& source) {
    QpdfSource& pdf = qpdfSource(source.bytes);
    if (!pdf.error.empty()) return Error{pdf.error};
    if (source.pageIndex < 0 || static_cast<size_t>(source.pageIndex) >= pdf.pages.size()) {
        return engineError(EngineError::NoSuchPage);
    }
    try {
        QPDFPageObjectHelper& page = pdf.pages[static_cast<size_t>(source.pageIndex)];
        const QPDFObjectHandle::Rectangle box = shownBox(page);
        if (isEmpty(box)) return engineError(EngineError::PageUnreadable);
        // qpdf's own turn measures the trim box and knows only 90, 180 and 270; the turn is
        // done here as Qt PDF does it.
        QPDFObjectHandle form = page.getFormXObjectForPage(false);
        form.getDict().replaceKey("/BBox", QPDFObjectHandle::newArray(box));
        form.replaceStreamData(form.getStreamData(qpdf_dl_generalized), QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
        Drawable drawable;
        drawable.fill = SheetFill::FormXObject;
        drawable.name = nextName("/Fx");
        drawable.xobject = out_.copyForeignObject(form);
        const double width = box.urx - box.llx;
        const double height = box.ury - box.lly;
        drawable.toShown =
            QTransform(1 / width, 0, 0, -1 / height, -box.llx / width, box.ury / height);
        const int quarters = quarterTurnsOf(page);
        for (int i = 0; i < quarters; ++i) drawable.toShown *= quarterTurn();
        drawable.width = quarters % 2 ? height : width;
        drawable.height = quarters % 2 ? width : height;
        drawable.pointsPerUnit = 1;
        return drawable;
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
}

// The EXIF turn of a picture Qt can read; none when it cannot, and the picture is left to the
// decoder to judge.
static std::optional<QImageIOHandler::Transformations> orientationOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return std::nullopt;
    return reader.transformation();
}

// The JPEG's own bytes; its EXIF orientation is done by the placement, as a browser shows it.
Result<Drawable> PageDrawables::jpegImage(const QByteArray& bytes) {
    const auto shape = describeJpeg(bytes);
    const auto orientation = shape ? orientationOf(bytes) : std::nullopt;
    if (!orientation) return Error{""};
    const char* colorSpace = shape->components == 1   ? "/DeviceGray"
                             : shape->components == 3 ? "/DeviceRGB"
                                                      : "/DeviceCMYK";
    QPDFObjectHandle dict = imageDictionary(shape->width, shape->height, colorSpace);
    if (shape->components == 4) {
        // Adobe's CMYK JPEGs store inverted inks.
        dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
    }
    return picture(
        SheetFill::Jpeg,
        encodedImage(out_, dict, bytes.toStdString(), "/DCTDecode", QPDFObjectHandle::newNull()),
        shape->width, shape->height, *orientation);
}

Result<Drawable> PageDrawables::plainPngImage(const QByteArray& bytes) {
    auto shape = describePlainPng(bytes);
    const auto orientation = shape ? orientationOf(bytes) : std::nullopt;
    if (!orientation) return Error{""};
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
    parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(shape->colors));
    parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(shape->width));
    const char* colorSpace = shape->colors == 3 ? "/DeviceRGB" : "/DeviceGray";
    return picture(SheetFill::LosslessImage,
                   encodedImage(out_, imageDictionary(shape->width, shape->height, colorSpace),
                                std::move(shape->idat), "/FlateDecode", parms),
                   shape->width, shape->height, *orientation);
}

// An image XObject of `width` × `height` stored pixels, shown turned by `orientation`.
Drawable PageDrawables::picture(SheetFill fill, QPDFObjectHandle image, int width, int height,
                                QImageIOHandler::Transformations orientation) {
    const bool sideways = orientation.testFlag(QImageIOHandler::TransformationRotate90);
    Drawable drawable;
    drawable.fill = fill;
    drawable.name = nextName("/Im");
    drawable.xobject = image;
    drawable.toShown = imageSpaceToStored() * orientationTurn(orientation);
    drawable.width = sideways ? height : width;
    drawable.height = sideways ? width : height;
    return drawable;
}

// The page image as the engine draws it for the queue: a PDF page qpdf cannot take, or a
// picture at its full size, turned and on white.
Result<Drawable> PageDrawables::raster(const SheetSource& source) {
    auto& document = qtDocuments_[source.bytes.get()];
    if (!document) {
        OpenOptions options;
        options.imageMaxEdge = INT_MAX;
        auto opened = openInvoiceDocument(*source.bytes, source.kind, options);
        if (!opened) return Error{opened.error()};
        document = std::move(opened).value();
    }
    if (source.pageIndex < 0 || source.pageIndex >= document->pageCount()) {
        return engineError(EngineError::NoSuchPage);
    }
    const QSize size = document->pageImageSize(source.pageIndex);
    auto image = document->render(source.pageIndex, QRect(QPoint(0, 0), size));
    // A picture has one page: its decoded pixels go now rather than with the whole build (a
    // few hundred photos would otherwise all be held at once).
    if (source.kind == DocumentKind::Image) qtDocuments_.erase(source.bytes.get());
    if (!image) return Error{image.error()};
    Drawable drawable =
        picture(source.kind == DocumentKind::Pdf ? SheetFill::Raster : SheetFill::LosslessImage,
                losslessImage(out_, image.value()), size.width(), size.height(),
                QImageIOHandler::TransformationNone);
    if (source.kind == DocumentKind::Pdf) drawable.pointsPerUnit = 1 / kRasterScale;
    return drawable;
}

std::vector<std::string> PageDrawables::warnings() const {
    std::vector<std::string> notes;
    for (const auto& [bytes, source] : qpdfSources_) {
        if (!source.pdf) continue;
        for (const QPDFExc& warning : source.pdf->getWarnings()) notes.push_back(warning.what());
    }
    return notes;
}

}  // namespace fp::engine
