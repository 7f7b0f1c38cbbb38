// Times the engine on a folder of invoices: open, scan and payload per file, then the sheet
// document of all their pages in each layout.
// Usage: engine_bench [folder]   (default: the shared sample invoices)
//        BENCH_SHEETS_ONLY=1 engine_bench [folder]   opens the files without scanning them
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "engine/invoice_document.h"
#include "engine/invoice_payload.h"
#include "engine/invoice_reading.h"
#include "engine/qr_scan.h"
#include "engine/sheet_document.h"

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

// The process's peak resident memory so far (Linux), in MiB; -1 elsewhere.
long long peakRssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return -1;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FP_SAMPLES_DIR);
    const QStringList names =
        QDir(folder).entryList({"*.pdf", "*.png", "*.jpg", "*.jpeg"}, QDir::Files, QDir::Name);
    std::printf("%-34s %8s %8s %8s  %s\n", "file", "open ms", "draw ms", "scan ms", "outcome");
    std::vector<SheetSource> pages;
    qint64 inputBytes = 0;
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
        // BENCH_SHEETS_ONLY=1: the files are only opened, for timing the sheet document alone.
        const auto scan = qEnvironmentVariableIsSet("BENCH_SHEETS_ONLY")
                              ? fp::Result<QrScan>(fp::Error{"not scanned"})
                              : scanInvoiceQr(*document.value());
        std::string outcome;
        if (!scan && qEnvironmentVariableIsSet("BENCH_SHEETS_ONLY")) {
            outcome = scan.error();
        } else if (!scan) {
            outcome = scan.error();
            // Whether the whole page turned a quarter, half or three quarters finds a code the
            // usual scan misses: the turns are kept out of the scan while none ever does.
            for (int degrees : {90, 180, 270}) {
                ScanOptions turnedOnly;
                turnedOnly.regions.clear();
                turnedOnly.wholePage = false;
                turnedOnly.inverted = false;
                turnedOnly.turns = {degrees};
                if (scanInvoiceQr(*document.value(), turnedOnly)) {
                    outcome += "; turned " + std::to_string(degrees) + "° finds a code";
                }
            }
        } else {
            const PayloadOutcome payload = readInvoicePayload(scan.value());
            outcome = std::string(placeName(scan.value().place)) + ": " +
                      (payload.ok ? "ok " : "refused ") + payload.detail;
        }
        const double scanMs = timer.nsecsElapsed() / 1e6;
        std::printf("%-34s %8.1f %8.1f %8.1f  %s\n", qPrintable(name), openMs, drawMs, scanMs,
                    outcome.c_str());
        const auto shared = std::make_shared<const QByteArray>(bytes);
        inputBytes += bytes.size();
        for (int page = 0; page < document.value()->pageCount(); ++page) {
            pages.push_back({shared, kind, page});
        }
    }
    std::printf("total %.2f s, peak RSS %lld MiB\n", total.nsecsElapsed() / 1e9, peakRssMiB());
    for (const char* layout : {"single", "dual", "quad"}) {
        SheetRequest request;
        request.layout = sheetLayoutNamed(layout);
        request.showDivider = true;
        request.pages = pages;
        QElapsedTimer timer;
        timer.start();
        const auto built = buildSheetDocument(request);
        const double buildMs = timer.nsecsElapsed() / 1e6;
        if (!built) {
            std::printf("sheets %-6s %s\n", layout, built.error().c_str());
            continue;
        }
        std::printf(
            "sheets %-6s %zu pages on %zu sheets in %.0f ms, %lld KB from %lld KB, peak RSS %lld "
            "MiB\n",
            layout, pages.size(), built.value().placed.size(), buildMs,
            static_cast<long long>(built.value().pdf.size() / 1024),
            static_cast<long long>(inputBytes / 1024), peakRssMiB());
    }
    return 0;
}
