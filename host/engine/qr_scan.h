#pragma once

#include <QImage>
#include <optional>
#include <string>

#include "core/common/result.h"
#include "engine/invoice_document.h"

namespace fp::engine {

// A region of a page image, as fractions of its width (left, width) and height (top, height).
struct ScanRegion {
    double left;
    double top;
    double width;
    double height;
};

// The invoice code sits at the top left: these regions are tried in order and the first that
// yields any text decides.
inline constexpr ScanRegion kScanRegions[] = {
    {0, 0, 0.42, 0.42},
    {0, 0, 0.5, 0.5},
    {0, 0, 0.58, 0.46},
};

// Where a code was found. Codes found beyond the top-left regions are held to stricter rules.
enum class ScanPlace { TopLeft, WholePage, Turned };

struct QrScan {
    std::string text;  // UTF-8, as decoded
    ScanPlace place = ScanPlace::TopLeft;
};

// The pixel rectangle of one region in a width × height image.
QRect scanRegionRect(int width, int height, const ScanRegion& region);

// The text of the first QR code zxing finds in the image, if any.
std::optional<std::string> readQrText(const QImage& image);

// Finds the invoice code on the document's first page: the top-left regions (drawing only
// what they need), and only when none yields text, the whole page and the page turned 90°,
// 180° and 270°. Fails with "缺少可识别的页面图像" when there is no page,
// "未识别到发票二维码" when nothing is found, and with the drawing's error when the page cannot
// be drawn.
Result<QrScan> scanInvoiceQr(const InvoiceDocument& document);

}  // namespace fp::engine
