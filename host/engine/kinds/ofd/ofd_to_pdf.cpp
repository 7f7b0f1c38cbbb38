#include "engine/kinds/ofd/ofd_to_pdf.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "engine/common/engine_error.h"
#include "engine/kinds/ofd/ofd_package.h"
#include "engine/kinds/ofd/ofd_paint.h"
#include "engine/kinds/ofd/pdf_text_map.h"

namespace fp::engine {

namespace {

// Device units per inch of the writer: only the precision of coordinates, not a raster.
constexpr int kWriterResolution = 1200;

QPageSize pageSizeOf(const QRectF& box) {
    return QPageSize(box.size(), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

}  // namespace

Result<DrawnAsPdf> convertOfdToPdf(const QByteArray& bytes, const ofd::ArchiveLimits& limits,
                                   const std::atomic<bool>* cancelled) {
    auto loaded = ofd::loadPackage(bytes, limits, false, {}, cancelled);
    if (!loaded) return Error{loaded.error()};
    const ofd::Package& package = loaded.value();
    DrawnAsPdf result;
    result.notes = package.notes;
    for (const auto& [name, value] : package.invoiceData) {
        result.statedFields[name.toStdString()] = value.toStdString();
    }
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(kWriterResolution);
        writer.setCreator(QStringLiteral("OFD"));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(pageSizeOf(package.pages.front().box));
        // The fonts stay registered until the writer has embedded them, at the painter's end.
        ofd::Drawing drawing(package, {}, cancelled);
        QPainter painter;
        if (!painter.begin(&writer)) return engineError(EngineError::OfdDamaged);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double perMillimetre = kWriterResolution / 25.4;
        for (int i = 0; i < static_cast<int>(package.pages.size()) && !drawing.cancelled(); ++i) {
            if (i > 0) {
                writer.setPageSize(pageSizeOf(package.pages[static_cast<size_t>(i)].box));
                writer.newPage();
            }
            painter.save();
            ofd::paintPage(painter, drawing, i, QTransform::fromScale(perMillimetre, perMillimetre),
                           result.notes);
            painter.restore();
        }
        painter.end();
        if (drawing.cancelled()) return Error{"cancelled"};
    }
    result.pdf = withUnifiedIdeographs(pdf);
    return result;
}

}  // namespace fp::engine
