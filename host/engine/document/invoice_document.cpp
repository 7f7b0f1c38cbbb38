#include "engine/document/invoice_document.h"

#include <algorithm>
#include <cmath>

namespace fp::engine {

QSize pdfPageImageSize(QSizeF points, double scale) {
    const double width = std::floor(points.width() * scale);
    const double height = std::floor(points.height() * scale);
    // Anything beyond int is refused later as too large; keep the value representable.
    const double limit = 1 << 30;
    return QSize(static_cast<int>(std::clamp(width, 0.0, limit)),
                 static_cast<int>(std::clamp(height, 0.0, limit)));
}

QSize imageTargetSize(QSize natural, const OpenOptions& options) {
    const double longer = std::max(natural.width(), natural.height());
    const double fit = longer > 0 ? std::min(1.0, options.imageMaxEdge / longer) : 1.0;
    // std::round rounds halves away from zero, as Math.round does for positive values.
    const auto edge = [&](int value) {
        return std::max(1, static_cast<int>(std::round(value * fit)));
    };
    return QSize(edge(natural.width()), edge(natural.height()));
}

namespace detail {

std::optional<EngineError> pageSizeProblem(QSize size, qint64 maxPagePixels) {
    if (size.width() < 1 || size.height() < 1) return EngineError::PageSizeInvalid;
    if (qint64(size.width()) * size.height() > maxPagePixels) return EngineError::PageTooLarge;
    return std::nullopt;
}

QRect clipToPage(const QRect& region, QSize pageSize) {
    return region.intersected(QRect(QPoint(0, 0), pageSize));
}

}  // namespace detail

}  // namespace fp::engine
