// Times the engine on folders of invoices: open (for an OFD: drawing it into a PDF, then
// opening that), scan and payload per file, then the sheet document of all their pages in each
// layout, then 100 invoices read and laid out as the intake does it, OFD against PDF, then the
// parties read from each PDF's text layer. The sheet document is also built as printed with
// everything on (a summary sheet first, a layout per kind with cut lines and numbers) against
// the plain two-per-sheet build of the same invoices, in turns in one run.
// Usage: engine_bench [folder...]   (default: the shared sample invoices and OFD samples)
//        BENCH_SHEETS_ONLY=1 engine_bench [folder...]   opens the files without scanning them
//        BENCH_SHEETS_PDF=out.pdf engine_bench ...      keeps the fully dressed document
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

#include "engine/document/invoice_document.h"
#include "engine/kinds/document_kind.h"
#include "engine/recognition/invoice_payload.h"
#include "engine/recognition/invoice_reading.h"
#include "engine/recognition/qr_scan.h"
#include "engine/sheets/chinese_amount.h"
#include "engine/sheets/sheet_document.h"
#include "engine/stated/pdf_parties.h"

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

// The sheet document of `entries` with a summary sheet and a layout per kind (cut lines and
// numbers on) against the plain two-per-sheet build, three times each in turns; the medians.
void dressedAgainstPlain(const std::vector<SheetEntry>& entries) {
    if (entries.empty()) return;
    SheetRequest plain;
    plain.layout = presetLayout(SheetPreset::Dual);
    plain.entries = entries;
    SheetRequest dressed = plain;
    dressed.byKind = true;
    dressed.summary = SummaryHeader{"", "报销人", "财务部", "差旅"};
    for (SheetKind kind : {SheetKind::Invoice, SheetKind::Ticket, SheetKind::FullPage}) {
        SheetLayout layout = defaultKindLayout(kind);
        layout.line = CellLine::CutLine;
        layout.numbering = true;
        dressed.kindLayouts[kind] = layout;
    }
    std::vector<double> times[2];
    std::size_t sheets[2] = {};
    for (int round = 0; round < 3; ++round) {
        for (int which = 0; which < 2; ++which) {
            QElapsedTimer timer;
            timer.start();
            const auto built = buildSheetDocument(which == 0 ? plain : dressed);
            times[which].push_back(timer.nsecsElapsed() / 1e6);
            if (!built) {
                std::printf("sheets %s\n", built.error().c_str());
                return;
            }
            sheets[which] = built.value().placed.size();
            const QString keep = qEnvironmentVariable("BENCH_SHEETS_PDF");
            if (which == 1 && round == 0 && !keep.isEmpty()) {
                QFile out(keep);
                if (out.open(QIODevice::WriteOnly)) out.write(built.value().pdf);
            }
        }
    }
    for (auto& list : times) std::sort(list.begin(), list.end());
    std::printf("sheets plain dual: %zu invoices on %zu sheets, median %.0f ms\n", entries.size(),
                sheets[0], times[0][1]);
    std::printf("sheets summary + per kind: %zu sheets, median %.0f ms (%.2f x plain)\n", sheets[1],
                times[1][1], times[1][1] / times[0][1]);
}

// 100 invoices of one kind, cycled from the files of `paths` that are read as invoices: each
// read as the intake reads it (drawn as PDF first where its kind says so), on one thread, then
// all laid out two to a sheet.
void cycleOf(const char* label, const QStringList& paths) {
    std::vector<QByteArray> invoices;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        const auto kind = documentKindOf(bytes, path.toStdString());
        if (kind && readInvoice(bytes, kind.value(), OpenOptions()).recognized) {
            invoices.push_back(bytes);
        }
    }
    if (invoices.empty()) {
        std::printf("%s: no invoices\n", label);
        return;
    }
    constexpr int kCount = 100;
    std::vector<SheetSource> pages;
    QElapsedTimer timer;
    timer.start();
    int recognized = 0;
    for (int i = 0; i < kCount; ++i) {
        QByteArray bytes = invoices[static_cast<size_t>(i) % invoices.size()];
        DocumentKind kind = documentKindOf(bytes, "").value();
        if (const auto draw = documentKindInfo(kind).drawAsPdf) {
            bytes = draw(bytes, OpenOptions()).value().pdf;
            kind = DocumentKind::Pdf;
        }
        recognized += readInvoice(bytes, kind, OpenOptions()).recognized;
        pages.push_back({std::make_shared<const QByteArray>(bytes), kind, 0});
    }
    const double readS = timer.nsecsElapsed() / 1e9;
    SheetRequest request;
    request.layout = presetLayout(SheetPreset::Dual);
    request.pages = pages;
    timer.restart();
    const auto built = buildSheetDocument(request);
    const double buildS = timer.nsecsElapsed() / 1e9;
    std::printf(
        "%s: %d invoices cycled from %zu files: read %.2f s (%.0f ms each, %d recognised), "
        "sheets (dual) %.2f s, %lld KB, peak RSS %lld MiB\n",
        label, kCount, invoices.size(), readS, readS * 1000 / kCount, recognized, buildS,
        built ? static_cast<long long>(built.value().pdf.size() / 1024) : -1LL, peakRssMiB());
}

void cycledInvoices(const QString& ofdFolder, const QString& pdfFolder) {
    QStringList ofds, pdfs;
    for (const QString& name : QDir(ofdFolder).entryList({"*.ofd"}, QDir::Files, QDir::Name)) {
        ofds << QDir(ofdFolder).filePath(name);
    }
    for (const QString& name : QDir(pdfFolder).entryList({"*.pdf"}, QDir::Files, QDir::Name)) {
        pdfs << QDir(pdfFolder).filePath(name);
    }
    cycleOf("OFD", ofds);
    cycleOf("PDF", pdfs);
}

// The parties read from each PDF's text layer: the first call (poppler's tables still to load
// for the first file) and the mean of ten more.
void partiesOf(const QStringList& paths) {
    std::printf("%-34s %8s %8s  %s\n", "parties", "first ms", "then ms", "buyer | seller");
    for (const QString& path : paths) {
        QFile file(path);
        if (!path.endsWith(QStringLiteral(".pdf")) || !file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        const InvoiceParties parties = readPdfParties(bytes);
        const double firstMs = timer.nsecsElapsed() / 1e6;
        constexpr int kRepeats = 10;
        timer.restart();
        for (int i = 0; i < kRepeats; ++i) (void)readPdfParties(bytes);
        const double thenMs = timer.nsecsElapsed() / 1e6 / kRepeats;
        std::printf("%-34s %8.1f %8.1f  %s %s | %s %s\n", qPrintable(QFileInfo(path).fileName()),
                    firstMs, thenMs, parties.buyer.name.c_str(), parties.buyer.taxId.c_str(),
                    parties.seller.name.c_str(), parties.seller.taxId.c_str());
    }
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList folders;
    for (int i = 1; i < argc; ++i) folders << QString::fromLocal8Bit(argv[i]);
    if (folders.isEmpty()) {
        folders << QStringLiteral(FP_SAMPLES_DIR) << QStringLiteral(FP_OFD_SAMPLES_DIR);
    }
    QStringList patterns;
    for (const std::string& ending : documentEndings()) {
        patterns << QStringLiteral("*") + QString::fromStdString(ending);
    }
    QStringList paths;
    for (const QString& folder : folders) {
        for (const QString& name : QDir(folder).entryList(patterns, QDir::Files, QDir::Name)) {
            paths << QDir(folder).filePath(name);
        }
    }
    std::printf("%-34s %8s %8s %8s  %s\n", "file", "open ms", "draw ms", "scan ms", "outcome");
    std::vector<SheetSource> pages;
    std::vector<SheetEntry> entries;
    qint64 inputBytes = 0;
    QElapsedTimer total;
    total.start();
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray bytes = file.readAll();
        auto kindOf = documentKindOf(bytes, name.toStdString());
        if (!kindOf) {
            std::printf("%-34s %s\n", qPrintable(name), kindOf.error().c_str());
            continue;
        }
        DocumentKind kind = kindOf.value();
        QElapsedTimer timer;
        timer.start();
        // A kind drawn as PDF is read and laid out as that PDF, as the intake does it.
        if (const auto draw = documentKindInfo(kind).drawAsPdf) {
            auto drawn = draw(bytes, OpenOptions());
            if (!drawn) {
                std::printf("%-34s %s\n", qPrintable(name), drawn.error().c_str());
                continue;
            }
            bytes = drawn.value().pdf;
            kind = DocumentKind::Pdf;
        }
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
        SheetEntry entry;
        entry.summary.seller = name.toStdString();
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
            if (payload.ok) {
                entry.invoiceType = payload.fields.type;
                entry.summary.typeName = payload.fields.type;
                entry.summary.invoiceNumber = payload.fields.number;
                entry.summary.date = payload.fields.date;
                entry.summary.cents = centsOf(payload.fields.amount);
            }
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
            entry.pages.push_back({shared, kind, page});
        }
        entries.push_back(std::move(entry));
    }
    std::printf("total %.2f s, peak RSS %lld MiB\n", total.nsecsElapsed() / 1e9, peakRssMiB());
    for (const char* layout : {"single", "dual", "quad"}) {
        SheetRequest request;
        request.layout = sheetLayoutNamed(layout);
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
    dressedAgainstPlain(entries);
    cycledInvoices(QStringLiteral(FP_OFD_SAMPLES_DIR), QStringLiteral(FP_SAMPLES_DIR));
    partiesOf(paths);
    return 0;
}
