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
    // Without a landscape function each page counts as portrait.
    return job.landscape && job.landscape(index) ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// The page as shown, in points.
QSizeF pagePointsOf(const PrintJob& job, int index) {
    if (job.pagePoints) {
        const QSizeF points = job.pagePoints(index);
        if (points.width() > 0 && points.height() > 0) return points;
    }
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    return orientationOf(job, index) == QPageLayout::Landscape ? a4.transposed() : a4;
}

// The paper of a page's own size, upright (a standard size where it is one): what the print
// dialog offers first. The user's choice there stands.
QPageSize paperOf(const PrintJob& job, int index) {
    const QSizeF points = pagePointsOf(job, index);
    return QPageSize(points.width() > points.height() ? points.transposed() : points,
                     QPageSize::Point);
}

// The largest rectangle of the page's proportions on the paper, centred.
QRectF fittedOnPaper(QSizeF page, QSizeF paper) {
    // The smaller ratio wins so that both sides fit: a 100 × 200 page on 300 × 400 paper gets
    // min(3, 2) = 2, becomes 200 × 400 and sits 50 from the left edge and 0 from the top.
    const double scale = std::min(paper.width() / page.width(), paper.height() / page.height());
    const QSizeF size = page * scale;
    return QRectF(QPointF((paper.width() - size.width()) / 2, (paper.height() - size.height()) / 2),
                  size);
}

void report(const PrintJob& job, int done) {
    if (job.progress) job.progress(done, job.pageCount);
}

}  // namespace

Status printPages(QPrinter& printer, const PrintJob& job) {
    if (job.pageCount <= 0 || !job.open) return ok();
    auto opened = job.open();
    if (!opened) return Error{opened.error()};
    const DrawPage draw = std::move(opened).value();
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setPageOrientation(orientationOf(job, 0));
    QPainter painter;
    if (!painter.begin(&printer)) return Error{"无法使用所选打印机"};
    const int dpi = printer.resolution();
    const double drawScale = std::min(1.0, double(kMaxPrintDpi) / dpi);
    report(job, 0);
    for (int index = 0; index < job.pageCount; ++index) {
        if (job.keepGoing && !job.keepGoing()) {
            printer.abort();
            return Error{"打印已中止"};
        }
        if (index > 0) {
            // The orientation must be set before the page it applies to is started.
            printer.setPageOrientation(orientationOf(job, index));
            if (!printer.newPage()) return Error{"打印机无法开始新的一页"};
        }
        const QRectF paper = printer.pageLayout().fullRectPixels(dpi);
        const QRectF target = fittedOnPaper(pagePointsOf(job, index), paper.size());
        const QImage image = draw(index, (target.size() * drawScale).toSize());
        if (!image.isNull()) painter.drawImage(target, image);
        report(job, index + 1);
    }
    if (!painter.end()) return Error{"打印输出失败"};
    return ok();
}

namespace {

class DialogPrintHandler : public PrintHandler {
  public:
    std::unique_ptr<QPrinter> choosePrinter(QWidget* window, const PrintJob& job) override {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setPageLayout(
            QPageLayout(paperOf(job, 0), orientationOf(job, 0), QMarginsF(0, 0, 0, 0)));
        QPrintDialog dialog(printer.get(), window);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        if (dialog.exec() != QDialog::Accepted) return nullptr;
        return printer;
    }
};

class PdfFilePrintHandler : public PrintHandler {
  public:
    PdfFilePrintHandler(QString path, QPageSize paper)
        : path_(std::move(path)), paper_(std::move(paper)) {}
    std::unique_ptr<QPrinter> choosePrinter(QWidget*, const PrintJob&) override {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path_);
        // Only the paper size is fixed here; printPages sets margins and orientation itself.
        printer->setPageSize(paper_);
        return printer;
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
