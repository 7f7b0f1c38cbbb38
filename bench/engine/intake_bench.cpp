// Times the intake alone, without the window: every file of a folder enqueued at once, as a
// drop is, read by the intake's own readers. Prints the cores it may use, how long until every
// file was read and until the first two listed were (the first sheet's invoices).
// Usage: intake_bench folder            (taskset -c 0,1 intake_bench folder: two cores)
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "engine/common/usable_cores.h"
#include "engine/intake/invoice_intake.h"

using namespace fp::engine;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: intake_bench folder\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    std::vector<IntakeFile> files;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        files.emplace_back(
            fp::InvoiceFileData{name.toStdString(), dir.filePath(name).toStdString()});
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::size_t> listedAt;
    std::vector<bool> read(files.size());
    std::size_t done = 0;
    double firstTwoMs = 0;
    QElapsedTimer timer;
    timer.start();
    {
        InvoiceIntake intake({}, [&](const std::string& id, const InvoiceReading&) {
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            if (const auto at = listedAt.find(id); at != listedAt.end()) read[at->second] = true;
            if (firstTwoMs == 0 && read.size() > 1 && read[0] && read[1])
                firstTwoMs = timer.nsecsElapsed() / 1e6;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        // The readings wait for the lock until every id is known.
        intake.enqueue(files, [&](const std::vector<std::string>& ids) {
            for (std::size_t i = 0; i < ids.size(); ++i) listedAt[ids[i]] = i;
        });
        changed.wait(lock, [&] { return done == files.size(); });
    }
    std::printf("%zu files, %d cores: all read in %.0f ms, the first two in %.0f ms\n",
                files.size(), usableCores(), timer.nsecsElapsed() / 1e6, firstTwoMs);
    return 0;
}
