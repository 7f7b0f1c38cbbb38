#include "engine/invoice_reading.h"

#include <QBuffer>
#include <QImageWriter>

#include "engine/qr_scan.h"

namespace fp::engine {

namespace {

constexpr char kNoPageText[] = "缺少可识别的页面图像";
constexpr char kEncodeFailedText[] = "页面图像编码失败";

bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load();
}

}  // namespace

InvoiceReading readInvoice(const QByteArray& bytes, DocumentKind kind, const OpenOptions& options,
                           const std::atomic<bool>* cancelled) {
    InvoiceReading reading;
    auto opened = openInvoiceDocument(bytes, kind, options);
    if (!opened) {
        reading.previewError = opened.error();
        reading.recognitionError = kNoPageText;
        reading.consoleDetail = kNoPageText;
        return reading;
    }
    const InvoiceDocument& document = *opened.value();
    for (int i = 0; i < document.pageCount(); ++i)
        reading.pages.push_back(document.pageImageSize(i));
    if (isCancelled(cancelled)) return reading;

    const auto scan = scanInvoiceQr(document);
    if (isCancelled(cancelled)) return reading;
    if (!scan) {
        reading.recognitionError = scan.error();
        reading.consoleDetail = scan.error();
        return reading;
    }
    PayloadOutcome payload = readInvoicePayload(scan.value());
    reading.recognized = payload.ok;
    if (payload.ok) {
        reading.fields = std::move(payload.fields);
    } else {
        reading.recognitionError = std::move(payload.error);
    }
    reading.consoleDetail = std::move(payload.detail);
    return reading;
}

Result<QByteArray> encodePageImage(const InvoiceDocument& document, int index) {
    const QSize size = document.pageImageSize(index);
    if (size.isEmpty()) return Error{kEncodeFailedText};
    auto drawn = document.render(index, QRect(QPoint(0, 0), size));
    if (!drawn) return Error{drawn.error()};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Page images are decoded again within the session: speed over size. Qt's PNG writer maps
    // compression 0..100 to zlib levels as c * 9 / 91, so 20 is level 1, the fastest that
    // still compresses (0 to 10 store the pixels uncompressed).
    writer.setCompression(20);
    if (!writer.write(drawn.value())) return Error{kEncodeFailedText};
    return png;
}

}  // namespace fp::engine
