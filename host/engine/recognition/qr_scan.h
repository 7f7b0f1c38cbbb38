#pragma once

#include <QImage>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "engine/document/invoice_document.h"

namespace fp::engine {

// A region of a page image, as fractions of its width (left, width) and height (top, height).
struct ScanRegion {
    double left;
    double top;
    double width;
    double height;
};

// Where the invoice code is looked for on the first page, and how hard.
struct ScanOptions {
    // The invoice code sits at the top left: these regions are tried in order and the first
    // that yields any text decides. Only their bounding box is drawn.
    std::vector<ScanRegion> regions{{0, 0, 0.42, 0.42}, {0, 0, 0.5, 0.5}, {0, 0, 0.58, 0.46}};
    // When no region yields text, the whole page (flight itineraries and turned pages carry
    // the code elsewhere).
    bool wholePage = true;
    // An area that yields nothing is read again with light and dark swapped: some issuers print
    // the code light on a dark ground, and zxing-cpp 1.4 reads dark modules only.
    bool inverted = true;
    // Quarter turns (90, 180, 270) of the whole page tried last. zxing finds QR codes at any
    // angle, so none is tried unless asked for.
    std::vector<int> turns;
    // Looked at before each region and each whole-page try: once set, the scan stops and fails.
    const std::atomic<bool>* cancelled = nullptr;
};

// Where a code was found. Codes found beyond the top-left regions are held to stricter rules.
enum class ScanPlace { TopLeft, WholePage, Turned };

struct QrScan {
    std::string text;  // UTF-8, as decoded
    ScanPlace place = ScanPlace::TopLeft;
};

// The pixel rectangle of one region in a width × height image.
QRect scanRegionRect(int width, int height, const ScanRegion& region);

// The text of the first QR code zxing finds in the image, if any (dark modules on light).
std::optional<std::string> readQrText(const QImage& image);

// Finds the invoice code on the document's first page as `options` say. Fails with
// NoPageImage when there is no page, CodeNotFound when nothing is found, and with the drawing's
// error when the page cannot be drawn.
Result<QrScan> scanInvoiceQr(const InvoiceDocument& document, const ScanOptions& options = {});

}  // namespace fp::engine
