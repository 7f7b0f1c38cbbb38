// Prints how long the ledger takes with 100,000 invoices in it: the marks of a 300-invoice
// drop, history searches and the recording of a 300-invoice print, on this machine's SQLite
// file and on a PostgreSQL server started for the run on loopback (skipped when Debian's
// postgresql is not installed). Not a test: figures only.
//
//   build/host/tests/ledger/ledger_bench [invoices]
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "ledger/ledger.h"
#include "ledger/sqlite_connection.h"
#include "ledger_test_support.h"
#include "pg_server.h"

using namespace fp::ledger;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDrop = 300;
constexpr int kRuns = 15;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The first run and the median of the rest.
std::pair<double, double> timed(const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        work();
        runs.push_back(ms(Clock::now() - start));
    }
    const double first = runs.front();
    std::vector<double> rest(runs.begin() + 1, runs.end());
    std::sort(rest.begin(), rest.end());
    return {first, rest[rest.size() / 2]};
}

void line(const char* where, const char* what, std::pair<double, double> t) {
    std::printf("| %-6s | %-44s | %8.1f | %8.1f |\n", where, what, t.first, t.second);
}

// `count` invoices, each printed once, written in batches as a year of prints would be.
void fill(LedgerStore& store, int count) {
    const auto start = Clock::now();
    for (int first = 1; first <= count; first += 5000) {
        LedgerBatch batch;
        batch.invoices = test::invoices(std::min(5000, count - first + 1), first);
        for (auto& invoice : batch.invoices) {
            invoice.seller =
                "销售方" + std::to_string(std::hash<std::string>()(invoice.number) % 3000);
            // Spread over nine months of 2026.
            invoice.date = "2026-0" + std::string(1, '1' + invoice.number.back() % 9) + "-1" +
                           std::string(1, '0' + invoice.number[18] % 9);
            invoice.amountFen =
                static_cast<std::int64_t>(std::hash<std::string>()(invoice.number) % 1000000);
            LedgerEvent e;
            e.eventId = newLedgerId();
            e.identity = invoice.identity;
            e.kind = event::kPrinted;
            e.at = ledgerNow();
            e.deviceId = "device-bench";
            e.userName = "bench";
            e.batchId = "fill";
            batch.events.push_back(e);
        }
        auto done = store.record(batch, true);
        if (!done) {
            std::fprintf(stderr, "fill: %s\n", done.error().c_str());
            std::exit(1);
        }
    }
    std::printf("filled with %d invoices in %.1f s\n", count, ms(Clock::now() - start) / 1000);
}

// A drop of 300: two thirds the ledger knows, a third new.
std::vector<std::string> dropKeys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < kDrop; ++i) {
        const int n = i % 3 == 2 ? count + 1000 + i : 1 + (i * 331) % count;
        std::string number = std::to_string(n);
        keys.push_back("digital:" + std::string(20 - number.size(), '0') + number);
    }
    return keys;
}

void measureStore(const char* where, LedgerStore& store, int count) {
    const auto keys = dropKeys(count);
    line(where, "mark-up of a 300-invoice drop", timed([&]() { (void)store.eventsOf(keys); }));
    const struct {
        const char* what;
        LedgerQuery query;
    } searches[] = {
        {"search: all, first page of 50", {}},
        {"search: number contains \"1234\"", {"1234", "", "", "", {}, {}, 0, 50}},
        {"search: seller contains \"销售方12\"", {"", "销售方12", "", "", {}, {}, 0, 50}},
        {"search: date and amount range",
         {"", "", "2026-03-01", "2026-04-30", 10000, 500000, 0, 50}},
        {"search: all, page 1000", {"", "", "", "", {}, {}, 49950, 50}},
    };
    for (const auto& s : searches)
        line(where, s.what, timed([&]() { (void)store.search(s.query); }));
    int next = count + 100000;
    line(where, "recording a 300-invoice print", timed([&]() {
             LedgerBatch batch;
             batch.invoices = test::invoices(kDrop, next);
             next += kDrop;
             for (const auto& invoice : batch.invoices) {
                 LedgerEvent e;
                 e.eventId = newLedgerId();
                 e.identity = invoice.identity;
                 e.kind = event::kPrinted;
                 e.at = ledgerNow();
                 e.printer = "bench";
                 e.sheets = 150;
                 batch.events.push_back(e);
             }
             (void)store.record(batch, false);
         }));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    std::printf("%u cores\n", std::thread::hardware_concurrency());
    QTemporaryDir folder;
    {
        LedgerStore local(
            SqliteConnection::open(folder.filePath("ledger.sqlite").toStdString()).value(),
            Dialect::Sqlite);
        (void)local.migrate();
        fill(local, count);
        std::printf("| where  | %-44s | first ms | median ms |\n|---|---|---:|---:|\n", "what");
        measureStore("local", local, count);
    }
    {
        // Through the program's own Ledger: the local write of a print (what the user waits for).
        LedgerOptions options;
        options.folder = folder.path().toStdString();
        options.deviceId = "device-bench";
        options.retryEvery = std::chrono::hours(1);
        Ledger ledger(options);
        int next = count + 500000;
        line("local", "Ledger::record, a 300-invoice print", timed([&]() {
                 (void)ledger.record(event::kPrinted, test::invoices(kDrop, next),
                                     {"HP", 150, "", ""});
                 next += kDrop;
             }));
    }
    test::PgServer server;
    if (!server.failure().empty()) {
        std::printf("server: skipped (%s)\n", server.failure().c_str());
        return 0;
    }
    LedgerStore remote(PgConnection::open(server.settings()).value(), Dialect::Postgres);
    (void)remote.migrate();
    fill(remote, count);
    // As autovacuum would have by the time a team has that many: the planner's statistics.
    (void)remote.connection().run("ANALYZE", {});
    measureStore("server", remote, count);
    return 0;
}
