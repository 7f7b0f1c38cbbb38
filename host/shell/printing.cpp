#include "shell/printing.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace fp::shell {
namespace {

// A sheet is drawn at the printer's resolution up to this; beyond it a sheet image would only
// cost memory (300 dpi A4 is 2480 × 3508).
constexpr int kMaxPrintDpi = 300;

QPageLayout::Orientation orientationOf(const PrintJob& job, int index) {
    return job.landscape && job.landscape(index) ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// The largest rectangle of the page's proportions on the paper, centred.
QRectF fittedOnPaper(QSizeF page, QSizeF paper) {
    const double scale = std::min(paper.width() / page.width(), paper.height() / page.height());
    const QSizeF size = page * scale;
    return QRectF(QPointF((paper.width() - size.width()) / 2, (paper.height() - size.height()) / 2),
                  size);
}

}  // namespace

bool printPages(QPrinter& printer, const PrintJob& job) {
    if (job.pageCount <= 0 || !job.render) return true;
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setPageOrientation(orientationOf(job, 0));
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const int dpi = printer.resolution();
    const double drawScale = std::min(1.0, double(kMaxPrintDpi) / dpi);
    for (int index = 0; index < job.pageCount; ++index) {
        if (index > 0) {
            // The orientation must be set before the page it applies to is started.
            printer.setPageOrientation(orientationOf(job, index));
            if (!printer.newPage()) return false;
        }
        const QRectF paper = printer.pageLayout().fullRectPixels(dpi);
        const bool landscape = orientationOf(job, index) == QPageLayout::Landscape;
        const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
        const QSizeF page = landscape ? a4.transposed() : a4;
        const QRectF target = fittedOnPaper(page, paper.size());
        const QImage image = job.render(index, (target.size() * drawScale).toSize());
        if (!image.isNull()) painter.drawImage(target, image);
    }
    return painter.end();
}

namespace {

class DialogPrintHandler : public PrintHandler {
  public:
    void print(QWidget* window, const PrintJob& job) override {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), orientationOf(job, 0), QMarginsF(0, 0, 0, 0)));
        QPrintDialog dialog(&printer, window);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        if (dialog.exec() != QDialog::Accepted) return;
        printPages(printer, job);
    }
};

class PdfFilePrintHandler : public PrintHandler {
  public:
    PdfFilePrintHandler(QString path, QPageSize paper)
        : path_(std::move(path)), paper_(std::move(paper)) {}
    void print(QWidget*, const PrintJob& job) override {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path_);
        printer.setPageSize(paper_);
        printPages(printer, job);
    }

  private:
    QString path_;
    QPageSize paper_;
};

}  // namespace

std::shared_ptr<PrintHandler> makeDialogPrintHandler() {
    return std::make_shared<DialogPrintHandler>();
}

std::shared_ptr<PrintHandler> makePdfFilePrintHandler(const QString& outputPath, QPageSize paper) {
    return std::make_shared<PdfFilePrintHandler>(outputPath, std::move(paper));
}

}  // namespace fp::shell
