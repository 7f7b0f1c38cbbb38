// Measures the text reader behind the parties rules: poppler's words with character boxes (what
// the engine uses) against Qt PDF's own text with positions (PDFium, QPdfDocument::getAllText and
// getSelectionAtIndex per character), the same rules over both, on every sample PDF: the time
// per file and whether both give the same seller and buyer.
// Usage: parties_bench [folder]   (default: the shared sample invoices)
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <cstdio>

#include "engine/stated/pdf_parties.h"

using namespace fp::engine;

namespace {

// The first page's characters with their boxes, as Qt PDF gives them.
Glyphs qtPdfGlyphs(const QByteArray& pdf) {
    QBuffer buffer;
    buffer.setData(pdf);
    QPdfDocument document;
    if (buffer.open(QIODevice::ReadOnly)) document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return {};
    const QString all = document.getAllText(0).text();
    Glyphs glyphs;
    for (int i = 0; i < all.size(); ++i) {
        const QPdfSelection one = document.getSelectionAtIndex(0, i, 1);
        const QString text = one.text();
        if (text.trimmed().isEmpty()) continue;
        QRectF box;
        for (const QPolygonF& polygon : one.bounds()) box |= polygon.boundingRect();
        if (box.isEmpty()) continue;
        glyphs.push_back({text, box});
    }
    return glyphs;
}

std::string described(const InvoiceParties& p) {
    return p.buyer.name + " " + p.buyer.taxId + " | " + p.seller.name + " " + p.seller.taxId;
}

template <typename Read>
std::pair<double, double> timed(Read&& read, InvoiceParties& out, int kRepeats) {
    QElapsedTimer timer;
    timer.start();
    out = read();
    const double first = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 0; i < kRepeats; ++i) (void)read();
    return {first, timer.nsecsElapsed() / 1e6 / kRepeats};
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FP_SAMPLES_DIR);
    std::printf("%-34s %9s %9s %9s %9s  %s\n", "file", "poppler", "(then)", "Qt PDF", "(then)",
                "same parties");
    double popplerTotal = 0, qtTotal = 0;
    int files = 0, same = 0;
    for (const QString& name : QDir(folder).entryList({"*.pdf"}, QDir::Files, QDir::Name)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        InvoiceParties byPoppler, byQt;
        const auto poppler = timed([&]() { return readPdfParties(bytes); }, byPoppler, 5);
        const auto qt = timed([&]() { return readPdfParties(qtPdfGlyphs(bytes)); }, byQt, 1);
        const bool equal = described(byPoppler) == described(byQt);
        ++files;
        same += equal;
        popplerTotal += poppler.second;
        qtTotal += qt.second;
        std::printf("%-34s %9.1f %9.1f %9.1f %9.1f  %s\n", name.toUtf8().constData(), poppler.first,
                    poppler.second, qt.first, qt.second,
                    equal ? "yes" : ("NO: " + described(byQt)).c_str());
    }
    std::printf(
        "%d files, %d with the same parties; mean %.1f ms (poppler) against %.1f ms (Qt PDF)\n",
        files, same, files ? popplerTotal / files : 0, files ? qtTotal / files : 0);
    return 0;
}
