#pragma once

#include <QImage>
#include <QPageSize>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "core/common/result.h"

class QPrinter;
class QWidget;

namespace fp::shell {

// Draws page `index` of a document at a pixel size. Made, used and let go on one thread.
using DrawPage = std::function<QImage(int index, QSize size)>;

// A document to print, one paper sheet per page.
struct PrintJob {
    int pageCount = 0;
    // Whether a page is landscape; called from any thread.
    std::function<bool(int index)> landscape;
    // A page's size in points as shown; A4 in its orientation when not set. Called from any
    // thread.
    std::function<QSizeF(int index)> pagePoints;
    // Opens the document's drawing on the thread that paints the pages, which owns what it
    // returns until the print ends; the error text when the document cannot be drawn.
    std::function<Result<DrawPage>()> open;
    // After the dialog and after each page: pages done of the whole; called on the painting
    // thread.
    std::function<void(int done, int total)> progress;
    // Asked before each page: false ends the print early (the printer's job is dropped).
    std::function<bool()> keepGoing;
    // Once every page has gone to the printer (the job ended and was not cancelled): the
    // printer's name. Called on the painting thread.
    std::function<void(const std::string& printerName)> printedOn;
};

// How a print that did not fail ended.
enum class PrintOutcome { Printed, Cancelled };

// Prints the job on a printer that is ready (its dialog answered): every page on its own paper
// sheet, the paper turned to the page's orientation, the page fitted to the paper with its
// proportions kept and centred: a page fills paper of its own size (A4, A5, ...), which the
// print dialog offers first. Pages are drawn at the printer's
// resolution up to 300 dpi. Runs on any one thread (a painter on a printer needs no window);
// the error text when the document cannot be opened or the printer drawn on.
Status printPages(QPrinter& printer, const PrintJob& job);

// Where a job goes: the platform's print dialog, or a fixed printer for tests.
class PrintHandler {
  public:
    virtual ~PrintHandler() = default;
    // On the window thread: the printer set up for the job (its dialog answered), or null when
    // the user cancels.
    virtual std::unique_ptr<QPrinter> choosePrinter(QWidget* window, const PrintJob& job) = 0;
    // On the painting thread, once the job has ended on the printer chosen for it.
    virtual void finished(const QPrinter& /*printer*/, const Status& /*outcome*/) {}
};

// The platform's print dialog, then the chosen printer.
std::shared_ptr<PrintHandler> makeDialogPrintHandler();

// Prints without a dialog into a PDF file on paper of `paper` (tests, and a printer that
// writes PDF).
std::shared_ptr<PrintHandler> makePdfFilePrintHandler(const QString& outputPath,
                                                      QPageSize paper = QPageSize(QPageSize::A4));

}  // namespace fp::shell
