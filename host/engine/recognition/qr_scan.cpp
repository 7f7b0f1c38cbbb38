#include "engine/recognition/qr_scan.h"

#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>

#include "engine/common/engine_error.h"
#include "engine/common/image_budget.h"

namespace fp::engine {

namespace {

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

// Bytes a drawn area holds per pixel while it is scanned: the colour drawing, its grey, and
// what zxing makes of the grey.
constexpr std::int64_t kScanBytesPerPixel = 4 + 1 + 2;

std::int64_t scanBytes(const QRect& area, bool inverted) {
    return std::int64_t(area.width()) * area.height() * (kScanBytesPerPixel + (inverted ? 1 : 0));
}

std::optional<std::string> decode(const ZXing::ImageView& view) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid() || result.text().empty()) return std::nullopt;
    return result.text();
}

// The one text the pictures the file holds in `region` carry, if they carry exactly one. A
// code held as a picture reads the same from its own pixels as from a drawing of the page.
std::optional<std::string> pictureText(const InvoiceDocument& document, const QRect& region) {
    std::optional<std::string> found;
    for (const QImage& picture : document.picturesWithin(0, region)) {
        auto text = readQrText(picture);
        if (!text) continue;
        // Two codes: which one a drawing reads first is the drawing's to say.
        if (found && *found != *text) return std::nullopt;
        found = std::move(text);
    }
    return found;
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

Result<QrScan> scanInvoiceQr(const InvoiceDocument& document, const ScanOptions& options) {
    if (document.pageCount() < 1) return engineError(EngineError::NoPageImage);
    const auto cancelled = [&options]() { return options.cancelled && options.cancelled->load(); };
    const Error stopped{errorText(EngineError::CodeNotFound)};
    const QSize page = document.pageImageSize(0);
    // What the document holds of the budget already covers as much of a scan's share; a reader
    // holding a share never waits for another.
    const auto beyondHeld = [&document](std::int64_t bytes) {
        return std::max<std::int64_t>(0, bytes - document.heldImageBytes());
    };

    // Luminance of a drawn area of the first page; the colour pixels go as soon as it is made.
    const auto drawGray = [&document](const QRect& area) -> Result<QImage> {
        auto drawn = document.render(0, area);
        if (!drawn) return Error{drawn.error()};
        QImage gray = luminance(drawn.value());
        if (gray.isNull()) return engineError(EngineError::RenderFailed);
        return gray;
    };

    // The regions overlap: draw their bounding box once and read each from it.
    std::vector<QRect> regions;
    QRect box;
    for (const ScanRegion& region : options.regions) {
        regions.push_back(scanRegionRect(page.width(), page.height(), region));
        box |= regions.back();
    }
    if (!regions.empty()) {
        // Drawings wait for one another; the code's own picture, when it has one, does not.
        if (auto text = pictureText(document, regions.front())) return QrScan{std::move(*text)};
        if (cancelled()) return stopped;
        const ImageBudget::Share share(ImageBudget::readers(), beyondHeld(scanBytes(box, false)));
        auto corner = drawGray(box);
        if (!corner) return Error{corner.error()};
        const auto readRegions = [&](const QImage& gray) -> std::optional<std::string> {
            const ZXing::ImageView view = viewOf(gray);
            for (const QRect& region : regions) {
                if (cancelled()) return std::nullopt;
                const QRect inBox = region.translated(-box.topLeft());
                if (auto text =
                        decode(view.cropped(inBox.x(), inBox.y(), inBox.width(), inBox.height()))) {
                    return text;
                }
            }
            return std::nullopt;
        };
        if (auto text = readRegions(corner.value())) return QrScan{std::move(*text)};
        if (options.inverted && !cancelled()) {
            corner.value().invertPixels();
            if (auto text = readRegions(corner.value())) return QrScan{std::move(*text)};
        }
    }
    if (!options.wholePage && options.turns.empty()) return engineError(EngineError::CodeNotFound);
    if (cancelled()) return stopped;

    const QRect all(QPoint(0, 0), page);
    const ImageBudget::Share share(ImageBudget::readers(),
                                   beyondHeld(scanBytes(all, options.inverted)));
    auto whole = drawGray(all);
    if (!whole) return Error{whole.error()};
    if (options.wholePage) {
        if (auto text = decode(viewOf(whole.value()))) {
            return QrScan{std::move(*text), ScanPlace::WholePage};
        }
        if (options.inverted && !cancelled()) {
            QImage inverted = whole.value();
            inverted.invertPixels();
            if (auto text = decode(viewOf(inverted))) {
                return QrScan{std::move(*text), ScanPlace::WholePage};
            }
        }
    }
    for (int degrees : options.turns) {
        if (cancelled()) return stopped;
        if (auto text = decode(viewOf(whole.value()).rotated(degrees))) {
            return QrScan{std::move(*text), ScanPlace::Turned};
        }
    }
    return engineError(EngineError::CodeNotFound);
}

}  // namespace fp::engine
