#pragma once

#include <QString>
#include <memory>

class QWebEngineView;

namespace fp::shell {

// Prints the page as currently laid out (its @page rule sets the paper). Called on the window
// thread when the page asks to print.
class PrintHandler {
  public:
    virtual ~PrintHandler() = default;
    virtual void print(QWebEngineView& view) = 0;
};

// The platform's print dialog, then the chosen printer.
std::shared_ptr<PrintHandler> makeDialogPrintHandler();

// Prints without a dialog into a PDF file (tests, and a printer that writes PDF).
std::shared_ptr<PrintHandler> makePdfFilePrintHandler(const QString& outputPath);

}  // namespace fp::shell
