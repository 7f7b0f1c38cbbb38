#pragma once

#include <QImage>
#include <QPageSize>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace fp::shell {

// A document to print, one paper sheet per page: how many pages, whether a page is landscape
// and a drawing of a page at a pixel size. Used on the window thread only.
struct PrintJob {
    int pageCount = 0;
    std::function<bool(int index)> landscape;
    std::function<QImage(int index, QSize size)> render;
};

// Prints the job on a printer that is ready (its dialog answered): every page on its own paper
// sheet, the paper turned to the page's orientation, the page fitted to the paper with its
// proportions kept and centred. An A4 page fills A4 paper. False when the printer cannot be
// drawn on.
bool printPages(QPrinter& printer, const PrintJob& job);

// Prints a document. Called on the window thread; returns when the job is printed or dropped.
class PrintHandler {
  public:
    virtual ~PrintHandler() = default;
    virtual void print(QWidget* window, const PrintJob& job) = 0;
};

// The platform's print dialog, then the chosen printer.
std::shared_ptr<PrintHandler> makeDialogPrintHandler();

// Prints without a dialog into a PDF file on paper of `paper` (tests, and a printer that
// writes PDF).
std::shared_ptr<PrintHandler> makePdfFilePrintHandler(const QString& outputPath,
                                                      QPageSize paper = QPageSize(QPageSize::A4));

}  // namespace fp::shell
