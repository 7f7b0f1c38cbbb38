#include "shell/printing.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineView>

namespace fp::shell {
namespace {

// The printer must outlive the asynchronous print; it is released when printing finishes.
void printWith(QWebEngineView& view, std::shared_ptr<QPrinter> printer) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&view, &QWebEngineView::printFinished, &view,
                                   [printer, connection](bool) mutable {
                                       QObject::disconnect(*connection);
                                       printer.reset();
                                   });
    view.print(printer.get());
}

class DialogPrintHandler : public PrintHandler {
  public:
    void print(QWebEngineView& view) override {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageMargins(QMarginsF(0, 0, 0, 0));
        QPrintDialog dialog(printer.get(), view.window());
        if (dialog.exec() != QDialog::Accepted) return;
        printWith(view, printer);
    }
};

class PdfFilePrintHandler : public PrintHandler {
  public:
    explicit PdfFilePrintHandler(QString path) : path_(std::move(path)) {}
    void print(QWebEngineView& view) override {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path_);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageMargins(QMarginsF(0, 0, 0, 0));
        printWith(view, printer);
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
