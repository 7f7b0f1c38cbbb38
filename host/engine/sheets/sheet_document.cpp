#include "engine/sheets/sheet_document.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <utility>

#include "engine/common/engine_error.h"
#include "engine/kinds/document_kind.h"
#include "engine/kinds/image/image_headers.h"
#include "engine/kinds/pdf/annotation_flags.h"
#include "engine/kinds/pdf/qpdf_bytes.h"

namespace fp::engine {

namespace {

// ---- Numbers and matrices in content streams (qpdf's own, whatever the process locale) ----

// QTransform maps row vectors, so `a * b` applies `a` first; its six numbers are a PDF `cm`.
std::string pdfMatrix(const QTransform& m) {
    return QPDFMatrix(m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()).unparse();
}

// On the unit square with y downwards: a quarter turn clockwise, (x, y) → (1 − y, x).
QTransform quarterTurn() {
    return QTransform(0, 1, -1, 0, 1, 0);
}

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

// ---- What goes into a slot ----

// A page ready to place: an XObject of the output document, the map from its own space onto the
// page as shown (the unit square, y downwards) and the page's shown proportions.
struct Drawable {
    SheetFill fill = SheetFill::Blank;
    std::string name;
    QPDFObjectHandle xobject;
    QTransform toShown;
    double width = 0;
    double height = 0;
};

// A source PDF read by qpdf with the annotations that show folded into the page content. Copied
// pages read their fonts and images from it while the document is written, so it and its bytes
// live until then.
struct QpdfSource {
    std::shared_ptr<const QByteArray> bytes;
    std::unique_ptr<QPDF> pdf;
    std::vector<QPDFPageObjectHelper> pages;
    std::string error;
};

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

// ---- The document builder ----

// What every sheet of a document shares: its frame, its page size in points and the map from
// sheet pixels (y downwards) to points, the pixel frame hung from the top edge.
struct SheetPaper {
    explicit SheetPaper(SheetLayout layout)
        : frame(sheetFrame(layout)),
          width(frame.landscape ? kA4LongPoints : kA4ShortPoints),
          height(frame.landscape ? kA4ShortPoints : kA4LongPoints),
          toPoints(pointsPerSheetPixel(), 0, 0, -pointsPerSheetPixel(), 0, height) {}

    SheetFrame frame;
    double width;
    double height;
    QTransform toPoints;
};

// One sheet's page as it is written: its content and the XObjects the content names.
struct SheetCanvas {
    std::string content;
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
};

// #d0d5dd lines with plain ends, drawn over the pages.
std::string dividerContent(const SheetPaper& paper) {
    std::string content =
        "q 0.815686 0.835294 0.866667 RG " +
        QUtil::double_to_string(paper.frame.dividerWidth * pointsPerSheetPixel(), 6) +
        " w 0 J [] 0 d";
    for (const SheetLine& line : paper.frame.dividers) {
        const QPointF from = paper.toPoints.map(QPointF(line.x1, line.y1));
        const QPointF to = paper.toPoints.map(QPointF(line.x2, line.y2));
        content += " " + QUtil::double_to_string(from.x(), 6) + " " +
                   QUtil::double_to_string(from.y(), 6) + " m " +
                   QUtil::double_to_string(to.x(), 6) + " " + QUtil::double_to_string(to.y(), 6) +
                   " l";
    }
    return content + " S Q\n";
}

// A page of a source, by the source's bytes (alive, and so unique, for the whole build).
using PageKey = std::pair<const QByteArray*, int>;

class SheetBuilder {
  public:
    // `rasterPages` go in as pictures of their page image; `allRaster` puts every PDF page in so.
    explicit SheetBuilder(std::set<PageKey> rasterPages = {}, bool allRaster = false)
        : rasterPages_(std::move(rasterPages)), allRaster_(allRaster) {
        out_.emptyPDF();
    }

    SheetDocument build(const SheetRequest& request);

  private:
    PlacedSheetPage placePage(const SheetSource& source, size_t position, const SheetRect& cell,
                              const SheetPaper& paper, SheetCanvas& canvas,
                              SheetDocument& document);
    void addSheet(const SheetPaper& paper, const SheetCanvas& canvas);
    QByteArray write(qsizetype expectedSize);

    Result<Drawable> drawableFor(const SheetSource& source);
    Result<Drawable> pdfPage(const SheetSource& source);
    Result<Drawable> jpegImage(const QByteArray& bytes);
    Result<Drawable> plainPngImage(const QByteArray& bytes);
    Result<Drawable> raster(const SheetSource& source);
    QpdfSource& qpdfSource(const std::shared_ptr<const QByteArray>& bytes);
    Drawable picture(SheetFill fill, QPDFObjectHandle image, int width, int height,
                     QImageIOHandler::Transformations orientation);
    std::string nextName(const char* prefix) { return prefix + std::to_string(++names_); }

    const std::set<PageKey> rasterPages_;
    const bool allRaster_;
    // The sources outlive the output document, whose copies refer to them.
    std::map<const QByteArray*, QpdfSource> qpdfSources_;
    std::map<const QByteArray*, std::unique_ptr<InvoiceDocument>> qtDocuments_;
    QPDF out_;
    int names_ = 0;
    std::map<PageKey, Drawable> drawables_;
};

SheetDocument SheetBuilder::build(const SheetRequest& request) {
    SheetDocument document;
    if (request.pages.empty()) return document;
    const SheetPaper paper(request.layout);
    const size_t perSheet = paper.frame.cells.size();
    for (size_t first = 0; first < request.pages.size(); first += perSheet) {
        SheetCanvas canvas;
        std::vector<PlacedSheetPage> placed;
        for (size_t slot = 0; slot < perSheet && first + slot < request.pages.size(); ++slot) {
            placed.push_back(placePage(request.pages[first + slot], first + slot,
                                       paper.frame.cells[slot], paper, canvas, document));
        }
        if (request.showDivider && !paper.frame.dividers.empty()) {
            canvas.content += dividerContent(paper);
        }
        addSheet(paper, canvas);
        document.landscape.push_back(paper.frame.landscape);
        document.placed.push_back(std::move(placed));
    }
    // The document is about as large as its sources: room for that up front spares the
    // doubling of a growing buffer.
    std::set<const QByteArray*> sources;
    qsizetype expectedSize = 64 * 1024;
    for (const SheetSource& source : request.pages) {
        if (source.bytes && sources.insert(source.bytes.get()).second) {
            expectedSize += source.bytes->size();
        }
    }
    document.pdf = write(expectedSize);
    for (const auto& [bytes, source] : qpdfSources_) {
        for (const QPDFExc& warning :
             source.pdf ? source.pdf->getWarnings() : std::vector<QPDFExc>()) {
            document.notes.push_back(warning.what());
        }
    }
    return document;
}

PlacedSheetPage SheetBuilder::placePage(const SheetSource& source, size_t position,
                                        const SheetRect& cell, const SheetPaper& paper,
                                        SheetCanvas& canvas, SheetDocument& document) {
    PlacedSheetPage placed;
    SheetRect box = cell;
    auto drawable = drawableFor(source);
    if (drawable) {
        const Drawable& page = drawable.value();
        const SheetPlacement placement = placeOnSheet(page.width, page.height, cell, paper.frame);
        box = placement.box;
        // The shown page's unit square onto its box; a turned page's top edge faces the right.
        const QTransform toBox =
            placement.turned ? QTransform(0, box.height, -box.width, 0, box.x + box.width, box.y)
                             : QTransform(box.width, 0, 0, box.height, box.x, box.y);
        canvas.xobjects.replaceKey(page.name, page.xobject);
        canvas.content += "q " + pdfMatrix(page.toShown * toBox * paper.toPoints) + " cm " +
                          page.name + " Do Q\n";
        placed.fill = page.fill;
        placed.turned = placement.turned;
    } else {
        document.unplaced.push_back({position, drawable.error()});
    }
    const QRectF points = paper.toPoints.mapRect(QRectF(box.x, box.y, box.width, box.height));
    placed.x = points.x();
    placed.y = points.y();
    placed.width = points.width();
    placed.height = points.height();
    return placed;
}

void SheetBuilder::addSheet(const SheetPaper& paper, const SheetCanvas& canvas) {
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", canvas.xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                     QPDFObjectHandle::Rectangle(0, 0, paper.width, paper.height)));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", out_.newStream(canvas.content));
    QPDFPageDocumentHelper(out_).addPage(QPDFPageObjectHelper(out_.makeIndirectObject(page)),
                                         false);
}

// A document of a few hundred invoices is tens of megabytes: it is written straight into the
// buffer it is kept in.
QByteArray SheetBuilder::write(qsizetype expectedSize) {
    QPDFWriter writer(out_);
    writer.setObjectStreamMode(qpdf_o_generate);
    // New streams are compressed; Flate streams copied from the sources are kept as they are.
    writer.setCompressStreams(true);
    // The same request gives the same bytes.
    writer.setDeterministicID(true);
    return writtenBytes(writer, expectedSize);
}

Result<Drawable> SheetBuilder::drawableFor(const SheetSource& source) {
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

QpdfSource& SheetBuilder::qpdfSource(const std::shared_ptr<const QByteArray>& bytes) {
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
Result<Drawable> SheetBuilder::pdfPage(const SheetSource& source) {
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
        return drawable;
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
}

// The EXIF turn of a picture Qt can read; none when it cannot, and the picture is left to the
// decoder to judge.
std::optional<QImageIOHandler::Transformations> orientationOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return std::nullopt;
    return reader.transformation();
}

// The JPEG's own bytes; its EXIF orientation is done by the placement, as a browser shows it.
Result<Drawable> SheetBuilder::jpegImage(const QByteArray& bytes) {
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

Result<Drawable> SheetBuilder::plainPngImage(const QByteArray& bytes) {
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
Drawable SheetBuilder::picture(SheetFill fill, QPDFObjectHandle image, int width, int height,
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
Result<Drawable> SheetBuilder::raster(const SheetSource& source) {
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
    return picture(source.kind == DocumentKind::Pdf ? SheetFill::Raster : SheetFill::LosslessImage,
                   losslessImage(out_, image.value()), size.width(), size.height(),
                   QImageIOHandler::TransformationNone);
}

}  // namespace

namespace {

// The PDF pages of the request qpdf cannot write: each distinct page is tried on its own. Only
// run once the whole document has failed, so it costs nothing on sound sources.
std::set<PageKey> pagesQpdfCannotWrite(const SheetRequest& request) {
    std::set<PageKey> tried;
    std::set<PageKey> failing;
    for (const SheetSource& source : request.pages) {
        if (source.kind != DocumentKind::Pdf || !source.bytes) continue;
        const PageKey key(source.bytes.get(), source.pageIndex);
        if (!tried.insert(key).second) continue;
        SheetRequest alone;
        alone.layout = SheetLayout::Single;
        alone.pages = {source};
        try {
            SheetBuilder().build(alone);
        } catch (const std::exception&) {
            failing.insert(key);
        }
    }
    return failing;
}

}  // namespace

Result<SheetDocument> buildSheetDocument(const SheetRequest& request) {
    try {
        return SheetBuilder().build(request);
    } catch (const std::exception& whole) {
        // A source PDF whose fonts or images qpdf cannot copy fails only when it is written:
        // just those pages go in as their page images.
        const std::set<PageKey> failing = pagesQpdfCannotWrite(request);
        const std::string note = wrapError("PDF页面改为图像放入", whole.what()).text;
        try {
            if (!failing.empty()) {
                SheetDocument document = SheetBuilder(failing).build(request);
                document.notes.push_back(note);
                return document;
            }
        } catch (const std::exception&) {
            // Pages that fail only together: every PDF page as a picture, below.
        }
        try {
            SheetDocument document = SheetBuilder({}, true).build(request);
            document.notes.push_back(note);
            return document;
        } catch (const std::exception& last) {
            return engineError(EngineError::WriteFailed, last.what());
        }
    }
}

}  // namespace fp::engine
