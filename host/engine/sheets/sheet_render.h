#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>

#include "core/common/result.h"

// Draws the pages of a sheet document (or any PDF) at a given pixel size, on white, for the
// preview and the printer. Safe to use from one thread at a time.
namespace fp::engine {

class SheetRenderer {
  public:
    static Result<std::unique_ptr<SheetRenderer>> open(const QByteArray& pdf);
    virtual ~SheetRenderer() = default;

    virtual int pageCount() const = 0;
    // Page size in points, as shown (after the page's rotation).
    virtual QSizeF pagePoints(int index) const = 0;
    // The whole page `index` scaled to `size` pixels, Format_RGB32.
    virtual Result<QImage> render(int index, QSize size) const = 0;
};

}  // namespace fp::engine
