// Times the engine on a folder of invoices: open, scan, payload, and the page-1 image encoding.
// Usage: engine_bench [folder]   (default: the shared sample invoices)
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "engine/invoice_document.h"
#include "engine/invoice_payload.h"
#include "engine/invoice_reading.h"
#include "engine/qr_scan.h"

using namespace fp::engine;

namespace {

const char* placeName(ScanPlace place) {
    switch (place) {
        case ScanPlace::TopLeft:
            return "top-left";
        case ScanPlace::WholePage:
            return "whole page";
        case ScanPlace::Turned:
            return "turned";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FP_SAMPLES_DIR);
    const QStringList names =
        QDir(folder).entryList({"*.pdf", "*.png", "*.jpg", "*.jpeg"}, QDir::Files, QDir::Name);
    std::printf("%-34s %8s %8s %8s  %s\n", "file", "open ms", "draw ms", "scan ms", "outcome");
    QElapsedTimer total;
    total.start();
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        const DocumentKind kind =
            name.endsWith(".pdf", Qt::CaseInsensitive) ? DocumentKind::Pdf : DocumentKind::Image;
        QElapsedTimer timer;
        timer.start();
        auto document = openInvoiceDocument(bytes, kind, OpenOptions());
        const double openMs = timer.nsecsElapsed() / 1e6;
        if (!document) {
            std::printf("%-34s %8.1f %8s %8s  %s\n", qPrintable(name), openMs, "-", "-",
                        document.error().c_str());
            continue;
        }
        // Drawing the scan's top-left corner alone, to tell drawing from decoding.
        double drawMs = 0;
        if (document.value()->pageCount() > 0) {
            const QSize page = document.value()->pageImageSize(0);
            timer.restart();
            (void)document.value()->render(0,
                                           QRect(0, 0, page.width() * 58 / 100, page.height() / 2));
            drawMs = timer.nsecsElapsed() / 1e6;
        }
        timer.restart();
        const auto scan = scanInvoiceQr(*document.value());
        std::string outcome;
        if (!scan) {
            outcome = scan.error();
        } else {
            const PayloadOutcome payload = readInvoicePayload(scan.value());
            outcome = std::string(placeName(scan.value().place)) + ": " +
                      (payload.ok ? "ok " : "refused ") + payload.detail;
        }
        const double scanMs = timer.nsecsElapsed() / 1e6;
        std::printf("%-34s %8.1f %8.1f %8.1f  %s\n", qPrintable(name), openMs, drawMs, scanMs,
                    outcome.c_str());
    }
    std::printf("total %.2f s\n", total.nsecsElapsed() / 1e9);
    return 0;
}
