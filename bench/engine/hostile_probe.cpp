// Feeds one hostile file (made here, as the tests make them) to the intake as a dropped file
// and prints how long until its row, the process's peak memory, and how long the intake takes
// to stop when it is closed while the file is still being read.
// Usage: hostile_probe CASE    (bench/hostile-probe.sh runs every case, one process each)
//        hostile_probe CASE write PATH    only writes the file (for the whole program's bench
//                                         and the end-to-end test)
#include <sys/resource.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "engine/intake/invoice_intake.h"
#include "engine_fixtures.h"
#include "hostile_ofds.h"
#include "ofd_fixtures.h"

using namespace fp::engine;
using Clock = std::chrono::steady_clock;

namespace {

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QByteArray nestedZip(int depth) {
    QByteArray zip = ofdfixtures::zipOf({{"a.txt", "x"}});
    for (int i = 0; i < depth; ++i) zip = ofdfixtures::zipOf({{"inner.zip", zip}});
    return zip;
}

// A bundle of a few hundred kilobytes that inflates to 180 MB: PDFs padded with zeros.
QByteArray inflatingZip() {
    ofdfixtures::Entries entries;
    const QByteArray pdf = fixtures::pdf({{{595.28, 396.85}, {}}});
    for (int i = 0; i < 36; ++i) {
        entries.emplace_back("p" + std::to_string(i) + ".pdf", pdf + QByteArray(5 << 20, '\0'));
    }
    return ofdfixtures::zipOf(entries);
}

// The tax platform's XML with a seller name of 20 million characters.
QByteArray longNameXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EInvoice><EInvoiceData><SellerInformation>"
           "<SellerName>" +
           QByteArray(20'000'000, 'A') +
           "</SellerName></SellerInformation><BasicInformation><TotalTax-includedAmount>100.00"
           "</TotalTax-includedAmount></BasicInformation></EInvoiceData><TaxSupervisionInfo>"
           "<InvoiceNumber>24112000000048542163</InvoiceNumber><IssueTime>2024-01-05</IssueTime>"
           "</TaxSupervisionInfo></EInvoice>";
}

QByteArray fontFile() {
    QFile font("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    return font.open(QIODevice::ReadOnly) ? font.readAll() : QByteArray();
}

const std::map<std::string, std::pair<const char*, QByteArray (*)()>> kCases = {
    {"pages", {"p.ofd", [] { return hostileofds::pagesSharingOneContent(60, 200'000); }}},
    {"annotations", {"a.ofd", [] { return hostileofds::annotationsNamedAgain(10'000, 2'000); }}},
    {"stamps", {"s.ofd", [] { return hostileofds::stampsReopeningOneSeal(64, 10'000); }}},
    {"images", {"i.ofd", [] { return hostileofds::imageIdsNamingOnePicture(60, 5'000); }}},
    {"fonts", {"f.ofd", [] { return hostileofds::fontIdsNamingOneFont(40, fontFile()); }}},
    {"paths", {"m.ofd", [] { return hostileofds::manyPaths(200'000); }}},
    {"deep-zip", {"d.zip", [] { return nestedZip(6); }}},
    {"inflating-zip", {"z.zip", inflatingZip}},
    {"long-name", {"n.xml", longNameXml}},
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto found = argc > 1 ? kCases.find(argv[1]) : kCases.end();
    if (found == kCases.end()) {
        std::fprintf(stderr, "usage: hostile_probe CASE (");
        for (const auto& [name, c] : kCases) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, " )\n");
        return 2;
    }
    QTemporaryDir dir;
    const bool writeOnly = argc > 3 && std::string(argv[2]) == "write";
    const QString path =
        writeOnly ? QString::fromLocal8Bit(argv[3]) : dir.filePath(found->second.first);
    const QByteArray bytes = found->second.second();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return 1;
    out.close();
    if (writeOnly) return 0;

    const bool closeEarly = argc > 2 && std::string(argv[2]) == "close";
    std::mutex mutex;
    std::condition_variable done;
    int readings = 0;
    std::string row;
    const auto start = Clock::now();
    auto intake = std::make_unique<InvoiceIntake>(
        IntakeOptions{}, [&](const std::string&, const InvoiceReading& reading) {
            std::lock_guard<std::mutex> lock(mutex);
            ++readings;
            row = !reading.previewError.empty()       ? reading.previewError
                  : reading.recognized                ? "recognised"
                  : !reading.recognitionError.empty() ? reading.recognitionError
                                                      : "read";
            done.notify_all();
        });
    fp::InvoiceListing listing;
    listing.Files.push_back({found->second.first, path.toStdString()});
    const IntakeListing opened = openBundles(listing);
    intake->enqueue(opened.files);
    if (closeEarly) {
        // Closed while the file is read: how long until the intake has stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto closing = Clock::now();
        intake.reset();
        std::printf("%-12s closed after 300 ms: stopped in %.0f ms, peak %.0f MiB\n", argv[1],
                    msSince(closing), peakMiB());
        return 0;
    }
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return readings == static_cast<int>(opened.files.size()); });
    std::printf("%-12s %6.1f KB  row in %6.0f ms  peak %5.0f MiB  %s\n", argv[1],
                bytes.size() / 1024.0, msSince(start), peakMiB(), row.c_str());
    return 0;
}
