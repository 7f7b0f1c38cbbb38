#include "engine/kinds/pdf/pdf_pictures.h"

#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/kinds/pdf/content_operators.h"
#include "engine/kinds/pdf/qpdf_bytes.h"

namespace fp::engine {

namespace {

// Limits on what is walked: beyond them the page is left to the drawing.
constexpr int kMaxOperators = 200'000;
constexpr int kMaxFormDepth = 8;
constexpr int kMaxSavedStates = 1'000;
constexpr int kMaxPictureEdge = 4096;
// The most pixels read for one region, as stored and as scanned together: no more than a
// drawing of the region usually takes.
constexpr qint64 kMaxPicturePixels = 4'000'000;
constexpr qint64 kMaxContentBytes = 16 * 1024 * 1024;

// A picture drawn in the page, where it lands in page-image pixels.
struct Placed {
    QPDFObjectHandle image;
    QPDFObjectHandle resources;
    QRectF area;
    bool upright = false;
};

// The `count` numbers of an array of exactly that many numbers, into `out`.
bool numbersOf(QPDFObjectHandle array, int count, double* out) {
    if (!array.isArray() || array.getArrayNItems() != count) return false;
    for (int i = 0; i < count; ++i) {
        if (!array.getArrayItem(i).getValueAsNumber(out[i])) return false;
    }
    return true;
}

// A rectangle of user space as PDFium takes a page box: normalised, null when not four numbers.
std::optional<QRectF> boxOf(QPDFObjectHandle box) {
    double n[4];
    if (!numbersOf(box, 4, n)) return std::nullopt;
    return QRectF(QPointF(std::min(n[0], n[2]), std::min(n[1], n[3])),
                  QPointF(std::max(n[0], n[2]), std::max(n[1], n[3])));
}

// The part of the page that is drawn: the crop box within the media box.
std::optional<QRectF> shownBox(QPDFPageObjectHelper& page) {
    const auto media = boxOf(page.getAttribute("/MediaBox", false));
    if (!media || media->isEmpty()) return std::nullopt;
    QPDFObjectHandle cropKey = page.getAttribute("/CropBox", false);
    if (cropKey.isNull()) return media;
    const auto crop = boxOf(cropKey);
    if (!crop) return std::nullopt;
    if (crop->isEmpty()) return media;
    return crop->intersected(*media);
}

bool readableFilters(QPDFObjectHandle filter) {
    static const std::set<std::string> readable{
        "/FlateDecode",   "/Fl",  "/LZWDecode",       "/LZW", "/ASCIIHexDecode", "/AHx",
        "/ASCII85Decode", "/A85", "/RunLengthDecode", "/RL",  "/DCTDecode",      "/DCT"};
    if (filter.isNull()) return true;
    if (filter.isName()) return readable.count(filter.getName()) > 0;
    if (!filter.isArray()) return false;
    for (QPDFObjectHandle& each : filter.getArrayAsVector()) {
        if (!each.isName() || !readable.count(each.getName())) return false;
    }
    return true;
}

// A stream's data decoded, its first `cap` bytes; none where its filters are not read here
// or fail, or where it inflates far past the cap.
std::optional<QByteArray> decodedData(QPDFObjectHandle stream, qint64 cap,
                                      qpdf_stream_decode_level_e level = qpdf_dl_all) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (!readableFilters(filter)) return std::nullopt;
    QByteArray bytes;
    CappedBytes pipeline(bytes, cap, 2 * cap + 4096);
    bool filtered = false;
    try {
        if (!stream.pipeStreamData(&pipeline, &filtered, 0, level, true)) return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    if (!filtered && !filter.isNull()) return std::nullopt;
    return bytes;
}

// A picture's samples: exactly `size` bytes (data beyond them is left, as readers do).
std::optional<QByteArray> samples(QPDFObjectHandle stream, qint64 size) {
    auto bytes = decodedData(stream, size);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

// A content stream's data, or none past the cap.
std::optional<QByteArray> contentData(QPDFObjectHandle stream) {
    auto bytes = decodedData(stream, kMaxContentBytes, qpdf_dl_generalized);
    if (!bytes || bytes->size() >= kMaxContentBytes) return std::nullopt;
    return bytes;
}

// Walks content streams for the pictures they draw and where: the graphics state's matrix
// through q, Q and cm, into form XObjects.
class PictureWalk {
  public:
    explicit PictureWalk(std::vector<Placed>& found) : found_(found) {}

    // Walks `content` (a page's or a form's) drawn with `matrix`; false when past the limits
    // or unreadable.
    bool walk(const QByteArray& content, QPDFObjectHandle resources, QTransform matrix, int depth) {
        std::vector<QTransform> saved;
        return walkContent(
            std::string_view(content.constData(), static_cast<size_t>(content.size())),
            [&](std::string_view op, const std::vector<ContentOperand>& operands) {
                if (++operators_ > kMaxOperators) return false;
                if (op == "q") {
                    if (saved.size() >= kMaxSavedStates) return false;
                    saved.push_back(matrix);
                } else if (op == "Q") {
                    if (!saved.empty()) {
                        matrix = saved.back();
                        saved.pop_back();
                    }
                } else if (op == "cm") {
                    if (const auto m = lastSix(operands)) matrix = *m * matrix;
                } else if (op == "BI") {
                    found_.push_back({QPDFObjectHandle(), resources, unitArea(matrix), false});
                } else if (op == "Do" && !operands.empty() &&
                           operands.back().kind == ContentOperand::Kind::Name) {
                    return drawXObject(std::string("/").append(operands.back().name), resources,
                                       matrix, depth);
                }
                return true;
            });
    }

  private:
    static QRectF unitArea(const QTransform& matrix) { return matrix.mapRect(QRectF(0, 0, 1, 1)); }

    // The six numbers of a matrix operand, the last six as readers take them.
    static std::optional<QTransform> lastSix(const std::vector<ContentOperand>& operands) {
        if (operands.size() < 6) return std::nullopt;
        double m[6];
        for (size_t i = 0; i < 6; ++i) {
            const ContentOperand& each = operands[operands.size() - 6 + i];
            if (each.kind != ContentOperand::Kind::Number) return std::nullopt;
            m[i] = each.number;
        }
        return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    }

    bool drawXObject(const std::string& name, QPDFObjectHandle resources, const QTransform& matrix,
                     int depth) {
        if (!resources.isDictionary()) return true;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return true;
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (!xobject.isStream()) return true;
        QPDFObjectHandle dict = xobject.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (subtype.isName() && subtype.getName() == "/Image") {
            // Upright: no turn or skew, and neither edge mirrored. The picture's first row is at
            // the top of its unit square, and page-image pixels run downwards.
            const bool upright = std::abs(matrix.m12()) < 1e-9 && std::abs(matrix.m21()) < 1e-9 &&
                                 matrix.m11() > 0 && matrix.m22() < 0;
            found_.push_back({xobject, resources, unitArea(matrix), upright});
            return true;
        }
        if (!subtype.isName() || subtype.getName() != "/Form") return true;
        // A form that draws itself, or forms nested past the limit, stop the walk.
        if (depth >= kMaxFormDepth || !forms_.insert(xobject.getObjGen()).second) return false;
        QTransform formMatrix;
        if (double v[6]; numbersOf(dict.getKey("/Matrix"), 6, v)) {
            formMatrix = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
        QPDFObjectHandle own = dict.getKey("/Resources");
        const auto content = contentData(xobject);
        const bool walked = content && walk(*content, own.isDictionary() ? own : resources,
                                            formMatrix * matrix, depth + 1);
        forms_.erase(xobject.getObjGen());
        return walked;
    }

    std::vector<Placed>& found_;
    int operators_ = 0;
    // Forms being walked, so a form that draws itself stops the walk.
    std::set<QPDFObjGen> forms_;
};

// How samples turn into colour: grey or RGB, directly or through a palette of those.
struct Colours {
    int components = 0;  // samples per pixel in the data
    int shown = 0;       // 1 grey, 3 RGB
    QByteArray palette;  // indexed: `shown` bytes per entry
};

std::optional<Colours> coloursOf(QPDFObjectHandle space, QPDFObjectHandle resources,
                                 bool allowIndexed = true, int depth = 0) {
    if (depth > 2) return std::nullopt;
    if (space.isName()) {
        const std::string name = space.getName();
        if (name == "/DeviceGray" || name == "/CalGray") return Colours{1, 1, {}};
        if (name == "/DeviceRGB" || name == "/CalRGB") return Colours{3, 3, {}};
        if (!resources.isDictionary()) return std::nullopt;
        QPDFObjectHandle named = resources.getKey("/ColorSpace");
        if (!named.isDictionary()) return std::nullopt;
        return coloursOf(named.getKey(name), resources, allowIndexed, depth + 1);
    }
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) {
        return std::nullopt;
    }
    const std::string family = space.getArrayItem(0).getName();
    if (family == "/CalGray") return Colours{1, 1, {}};
    if (family == "/CalRGB") return Colours{3, 3, {}};
    if (family == "/ICCBased") {
        QPDFObjectHandle profile = space.getArrayItem(1);
        if (!profile.isStream()) return std::nullopt;
        QPDFObjectHandle n = profile.getDict().getKey("/N");
        if (!n.isInteger()) return std::nullopt;
        if (n.getIntValue() == 1) return Colours{1, 1, {}};
        if (n.getIntValue() == 3) return Colours{3, 3, {}};
        return std::nullopt;
    }
    if (family == "/Indexed" && allowIndexed && space.getArrayNItems() == 4) {
        const auto base = coloursOf(space.getArrayItem(1), resources, false, depth + 1);
        QPDFObjectHandle hival = space.getArrayItem(2);
        if (!base || !hival.isInteger() || hival.getIntValue() < 0 || hival.getIntValue() > 255) {
            return std::nullopt;
        }
        const qint64 entries = hival.getIntValue() + 1;
        QPDFObjectHandle lookup = space.getArrayItem(3);
        QByteArray table;
        if (lookup.isString()) {
            const std::string text = lookup.getStringValue();
            table = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
        } else if (lookup.isStream()) {
            auto data = samples(lookup, entries * base->shown);
            if (!data) return std::nullopt;
            table = *data;
        } else {
            return std::nullopt;
        }
        if (table.size() < entries * base->shown) return std::nullopt;
        table.truncate(entries * base->shown);
        return Colours{1, base->shown, table};
    }
    return std::nullopt;
}

// The default decode array, or none at all: another would change the shown colours.
bool plainDecode(QPDFObjectHandle decode, const Colours& colours, int bits) {
    if (decode.isNull()) return true;
    if (!decode.isArray() || decode.getArrayNItems() != 2 * colours.components) return false;
    const double high = colours.palette.isEmpty() ? 1.0 : double((1 << bits) - 1);
    for (int i = 0; i < colours.components; ++i) {
        double low = -1, up = -1;
        if (!decode.getArrayItem(2 * i).getValueAsNumber(low) ||
            !decode.getArrayItem(2 * i + 1).getValueAsNumber(up) || low != 0 || up != high) {
            return false;
        }
    }
    return true;
}

int sampleAt(const uchar* row, qint64 index, int bits) {
    if (bits == 8) return row[index];
    const qint64 bit = index * bits;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1 << bits) - 1);
}

// A soft mask of the picture's own size, eight-bit grey; null when there is none, none when
// one that cannot be read this way.
std::optional<QByteArray> softMask(QPDFObjectHandle dict, int width, int height) {
    QPDFObjectHandle mask = dict.getKey("/SMask");
    if (mask.isNull()) return QByteArray();
    if (!mask.isStream()) return std::nullopt;
    QPDFObjectHandle m = mask.getDict();
    QPDFObjectHandle w = m.getKey("/Width"), h = m.getKey("/Height"),
                     bpc = m.getKey("/BitsPerComponent");
    QPDFObjectHandle space = m.getKey("/ColorSpace");
    if (!w.isInteger() || w.getIntValue() != width || !h.isInteger() || h.getIntValue() != height ||
        !bpc.isInteger() || bpc.getIntValue() != 8 || !space.isName() ||
        space.getName() != "/DeviceGray" || !m.getKey("/Matte").isNull() ||
        !m.getKey("/Decode").isNull()) {
        return std::nullopt;
    }
    return samples(mask, qint64(width) * height);
}

// A picture's own pixels in grey on white, as the page shows them; none when they cannot be
// read without doubt.
std::optional<QImage> greyPicture(QPDFObjectHandle image, QPDFObjectHandle resources,
                                  qint64& pixelsLeft) {
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
    if (!w.isInteger() || !h.isInteger() || !bpc.isInteger()) return std::nullopt;
    const long long width = w.getIntValue(), height = h.getIntValue(), bits = bpc.getIntValue();
    if (width < 1 || height < 1 || width > kMaxPictureEdge || height > kMaxPictureEdge ||
        width * height > pixelsLeft || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) {
        return std::nullopt;
    }
    pixelsLeft -= width * height;
    QPDFObjectHandle imageMask = dict.getKey("/ImageMask");
    if ((imageMask.isBool() && imageMask.getBoolValue()) || !dict.getKey("/Mask").isNull()) {
        return std::nullopt;
    }
    const auto colours = coloursOf(dict.getKey("/ColorSpace"), resources);
    if (!colours || !plainDecode(dict.getKey("/Decode"), *colours, static_cast<int>(bits))) {
        return std::nullopt;
    }
    const auto mask = softMask(dict, static_cast<int>(width), static_cast<int>(height));
    if (!mask) return std::nullopt;
    const qint64 rowBytes = (width * colours->components * bits + 7) / 8;
    const auto data = samples(image, rowBytes * height);
    if (!data) return std::nullopt;

    QImage grey(static_cast<int>(width), static_cast<int>(height), QImage::Format_Grayscale8);
    if (grey.isNull()) return std::nullopt;
    const int maxSample = (1 << bits) - 1;
    const auto level = [&](int sample) { return bits == 8 ? sample : sample * 255 / maxSample; };
    const auto* palette = reinterpret_cast<const uchar*>(colours->palette.constData());
    const qint64 entries = colours->palette.size() / std::max(1, colours->shown);
    for (long long y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data->constData()) + y * rowBytes;
        uchar* out = grey.scanLine(static_cast<int>(y));
        for (long long x = 0; x < width; ++x) {
            int r, g, b;
            if (!colours->palette.isEmpty()) {
                const qint64 entry = std::min<qint64>(sampleAt(row, x, int(bits)), entries - 1);
                const uchar* c = palette + entry * colours->shown;
                r = c[0];
                g = colours->shown == 3 ? c[1] : c[0];
                b = colours->shown == 3 ? c[2] : c[0];
            } else if (colours->components == 3) {
                r = level(sampleAt(row, 3 * x, int(bits)));
                g = level(sampleAt(row, 3 * x + 1, int(bits)));
                b = level(sampleAt(row, 3 * x + 2, int(bits)));
            } else {
                r = g = b = level(sampleAt(row, x, int(bits)));
            }
            // The scan's own weights (zxing's), on white where the mask lets the paper through.
            int value = (306 * r + 601 * g + 117 * b + 0x200) >> 10;
            if (!mask->isEmpty()) {
                const int alpha = static_cast<uchar>(mask->at(y * width + x));
                value = (value * alpha + 255 * (255 - alpha) + 127) / 255;
            }
            out[x] = static_cast<uchar>(value);
        }
    }
    return grey;
}

// A picture as the scan would see it drawn: smoothed up to the size it is drawn at when that is
// larger (a code of few pixels to a module reads better so, as it does from the drawing), on a
// white margin for the code's quiet zone. Null when that is more than `pixelsLeft`.
QImage asScanned(QImage grey, QSizeF drawn, qint64& pixelsLeft) {
    const QSize larger(std::max(grey.width(), static_cast<int>(std::lround(drawn.width()))),
                       std::max(grey.height(), static_cast<int>(std::lround(drawn.height()))));
    const int margin = std::max(8, std::max(larger.width(), larger.height()) / 8);
    const QSize framedSize = larger + QSize(2 * margin, 2 * margin);
    const qint64 pixels = qint64(framedSize.width()) * framedSize.height();
    if (pixels > pixelsLeft) return {};
    pixelsLeft -= pixels;
    if (larger != grey.size()) {
        grey = grey.scaled(larger, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage framed(framedSize, QImage::Format_Grayscale8);
    if (framed.isNull() || grey.isNull()) return {};
    framed.fill(255);
    for (int y = 0; y < grey.height(); ++y) {
        std::copy_n(grey.constScanLine(y), grey.width(), framed.scanLine(y + margin) + margin);
    }
    return framed;
}

}  // namespace

std::vector<QImage> picturesWithin(const QByteArray& pdf, int pageCount, int index, QSize pageImage,
                                   double scale, const QRect& region) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("invoice.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
        if (static_cast<int>(pages.size()) != pageCount || index < 0 || index >= pageCount) {
            return {};
        }
        QPDFPageObjectHelper& page = pages[static_cast<size_t>(index)];
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        if (!rotate.isNull() && (!rotate.isInteger() || rotate.getIntValue() % 360 != 0)) return {};
        const auto box = shownBox(page);
        if (!box) return {};
        // The page image as Qt PDF draws it: the box at the page-image size, y downwards.
        // A size that does not match means the box was not taken as Qt PDF takes it.
        if (static_cast<int>(std::floor(box->width() * scale)) != pageImage.width() ||
            static_cast<int>(std::floor(box->height() * scale)) != pageImage.height()) {
            return {};
        }
        const QTransform toPixels =
            QTransform::fromTranslate(-box->x(), -box->y()) *
            QTransform(pageImage.width() / box->width(), 0, 0, -pageImage.height() / box->height(),
                       0, pageImage.height());

        // The page's content: one stream, or an array of them read as one.
        QByteArray content;
        QPDFObjectHandle contents = page.getAttribute("/Contents", false);
        std::vector<QPDFObjectHandle> parts;
        if (contents.isStream()) parts.push_back(contents);
        if (contents.isArray()) parts = contents.getArrayAsVector();
        for (QPDFObjectHandle& part : parts) {
            if (!part.isStream()) return {};
            const auto data = contentData(part);
            if (!data || content.size() + data->size() >= kMaxContentBytes) return {};
            content.append(*data).append('\n');
        }
        std::vector<Placed> placed;
        PictureWalk walk(placed);
        if (!walk.walk(content, page.getAttribute("/Resources", false), toPixels, 0)) return {};
        if (document.anyWarnings()) return {};

        const QRectF within(region);
        std::vector<QImage> pictures;
        qint64 pixelsLeft = kMaxPicturePixels;
        for (Placed& picture : placed) {
            if (!picture.area.intersects(within)) continue;
            if (!picture.upright || !picture.image.isStream() || !within.contains(picture.area)) {
                return {};
            }
            auto grey = greyPicture(picture.image, picture.resources, pixelsLeft);
            if (!grey) return {};
            QImage scanned = asScanned(std::move(*grey), picture.area.size(), pixelsLeft);
            if (scanned.isNull()) return {};
            pictures.push_back(std::move(scanned));
        }
        if (document.anyWarnings()) return {};
        return pictures;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace fp::engine
