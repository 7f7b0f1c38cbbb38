#include "shell/printing.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace fp::shell {
namespace {

// The page's @page size decides the paper's orientation. Qt WebEngine lays a landscape @page
// out on the printer's own (portrait) layout shrunk to fit, so the layout handed to the print
// must already have the page's orientation.
const char* const kPageOrientationScript = R"JS(
(function () {
    let size = '';
    for (const sheet of Array.from(document.styleSheets)) {
        let rules = [];
        try { rules = Array.from(sheet.cssRules); } catch (e) { continue; }
        for (const rule of rules) {
            if (rule.type === CSSRule.PAGE_RULE && rule.style.getPropertyValue('size')) {
                size = rule.style.getPropertyValue('size');
            }
        }
    }
    return size.indexOf('landscape') >= 0 ? 'landscape' : 'portrait';
})()
)JS";

// Reads the page's orientation, then continues with an A4 layout without margins.
void withPageLayout(QWebEngineView& view, std::function<void(const QPageLayout&)> next) {
    view.page()->runJavaScript(
        QString::fromUtf8(kPageOrientationScript), [next](const QVariant& value) {
            const auto orientation =
                value.toString() == "landscape" ? QPageLayout::Landscape : QPageLayout::Portrait;
            next(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0)));
        });
}

// Draws every page of a PDF onto the printer, each filling its printable page.
void paintPdf(const QByteArray& pdf, QPrinter& printer) {
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready) return;
    QPainter painter;
    if (!painter.begin(&printer)) return;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0) printer.newPage();
        const QRect target = printer.pageLayout().fullRectPixels(printer.resolution());
        const QImage image = document.render(page, target.size());
        painter.drawImage(QRect(QPoint(0, 0), target.size()), image);
    }
    painter.end();
}

class DialogPrintHandler : public PrintHandler {
  public:
    void print(QWebEngineView& view) override {
        QWebEngineView* target = &view;
        withPageLayout(view, [target](const QPageLayout& layout) {
            auto printer = std::make_shared<QPrinter>(QPrinter::PrinterResolution);
            printer->setResolution(300);  // a sheet image is 300 dpi; more only costs memory
            printer->setFullPage(true);
            printer->setPageLayout(layout);
            QPrintDialog dialog(printer.get(), target->window());
            if (dialog.exec() != QDialog::Accepted) return;
            target->page()->printToPdf(
                [printer](const QByteArray& pdf) {
                    if (!pdf.isEmpty()) paintPdf(pdf, *printer);
                },
                layout);
        });
    }
};

class PdfFilePrintHandler : public PrintHandler {
  public:
    explicit PdfFilePrintHandler(QString path) : path_(std::move(path)) {}
    void print(QWebEngineView& view) override {
        QWebEngineView* target = &view;
        const QString path = path_;
        withPageLayout(view, [target, path](const QPageLayout& layout) {
            target->page()->printToPdf(path, layout);
        });
    }

  private:
    QString path_;
};

}  // namespace

std::shared_ptr<PrintHandler> makeDialogPrintHandler() {
    return std::make_shared<DialogPrintHandler>();
}

std::shared_ptr<PrintHandler> makePdfFilePrintHandler(const QString& outputPath) {
    return std::make_shared<PdfFilePrintHandler>(outputPath);
}

}  // namespace fp::shell
