#include "engine/qr_scan.h"

#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>

#include "engine/document_readers.h"

namespace fp::engine {

namespace {

constexpr char kNoPageText[] = "缺少可识别的页面图像";
constexpr char kNotFoundText[] = "未识别到发票二维码";

// Luminance with zxing's own weights, so a view of it reads exactly as the colour image would.
QImage luminance(const QImage& image) {
    const QImage rgb =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_RGB32);
    QImage gray(rgb.size(), QImage::Format_Grayscale8);
    if (gray.isNull()) return gray;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = gray.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb pixel = in[x];
            out[x] = static_cast<uchar>(
                (306 * qRed(pixel) + 601 * qGreen(pixel) + 117 * qBlue(pixel) + 0x200) >> 10);
        }
    }
    return gray;
}

ZXing::ImageView viewOf(const QImage& gray) {
    return ZXing::ImageView(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                            static_cast<int>(gray.bytesPerLine()));
}

std::optional<std::string> decode(const ZXing::ImageView& view) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid() || result.text().empty()) return std::nullopt;
    return result.text();
}

}  // namespace

QRect scanRegionRect(int width, int height, const ScanRegion& region) {
    const int x = std::max(0, static_cast<int>(std::floor(width * region.left)));
    const int y = std::max(0, static_cast<int>(std::floor(height * region.top)));
    const int w =
        std::max(1, std::min(width - x, static_cast<int>(std::floor(width * region.width))));
    const int h =
        std::max(1, std::min(height - y, static_cast<int>(std::floor(height * region.height))));
    return QRect(x, y, w, h);
}

std::optional<std::string> readQrText(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage gray = image.format() == QImage::Format_Grayscale8 ? image : luminance(image);
    if (gray.isNull()) return std::nullopt;
    return decode(viewOf(gray));
}

Result<QrScan> scanInvoiceQr(const InvoiceDocument& document) {
    if (document.pageCount() < 1) return Error{kNoPageText};
    const QSize page = document.pageImageSize(0);

    // Luminance of a drawn area of the first page; the colour pixels go as soon as it is made.
    const auto drawGray = [&document](const QRect& area) -> Result<QImage> {
        auto drawn = document.render(0, area);
        if (!drawn) return Error{drawn.error()};
        QImage gray = luminance(drawn.value());
        if (gray.isNull()) return Error{detail::kRenderFailedText};
        return gray;
    };

    // The three regions overlap: draw their bounding box once and read each from it.
    QRect regions[std::size(kScanRegions)];
    QRect box;
    for (size_t i = 0; i < std::size(kScanRegions); ++i) {
        regions[i] = scanRegionRect(page.width(), page.height(), kScanRegions[i]);
        box |= regions[i];
    }
    const auto corner = drawGray(box);
    if (!corner) return Error{corner.error()};
    const ZXing::ImageView cornerView = viewOf(corner.value());
    for (const QRect& region : regions) {
        const QRect inBox = region.translated(-box.topLeft());
        if (auto text =
                decode(cornerView.cropped(inBox.x(), inBox.y(), inBox.width(), inBox.height()))) {
            return QrScan{std::move(*text), ScanPlace::TopLeft};
        }
    }

    // Some invoices (flight itineraries, turned pages) carry the code elsewhere.
    const auto whole = drawGray(QRect(QPoint(0, 0), page));
    if (!whole) return Error{whole.error()};
    const ZXing::ImageView wholeView = viewOf(whole.value());
    if (auto text = decode(wholeView)) return QrScan{std::move(*text), ScanPlace::WholePage};
    for (int degrees : {90, 180, 270}) {
        if (auto text = decode(wholeView.rotated(degrees))) {
            return QrScan{std::move(*text), ScanPlace::Turned};
        }
    }
    return Error{kNotFoundText};
}

}  // namespace fp::engine
