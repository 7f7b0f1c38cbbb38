#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <mutex>

#include "file_test_support.h"
#include "ledger/ledger.h"
#include "ledger/sqlite_connection.h"
#include "ledger_test_support.h"

namespace fp::ledger {
namespace {

using filetest::TempFolder;
using test::identities;
using test::invoice;
using test::invoices;

// A second connection on the same file, as another program (or a test's fault) would have.
void runOnFile(const std::string& path, const std::string& sql) {
    auto other = SqliteConnection::open(path);
    ASSERT_TRUE(other.ok()) << other.error();
    auto done = other.value()->run(sql, {});
    ASSERT_TRUE(done.ok()) << done.error();
}

struct Notices {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> list;
    void add(const std::string& level, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        list.emplace_back(level, text);
    }
    std::string joined() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string all;
        for (const auto& [level, text] : list) all += level + " " + text + "\n";
        return all;
    }
};

class LocalLedger : public ::testing::Test {
  protected:
    TempFolder temp;
    Notices notices;
    std::string file() const { return temp.path("ledger.sqlite"); }
    std::unique_ptr<Ledger> open() {
        LedgerOptions options;
        options.folder = temp.path();
        options.deviceId = "device-test";
        options.userName = "kuaiji";
        options.notify = [this](const std::string& l, const std::string& t) { notices.add(l, t); };
        // Retries happen when the test asks (syncNow), never on a clock.
        options.retryEvery = std::chrono::hours(1);
        return std::make_unique<Ledger>(options);
    }
};

TEST_F(LocalLedger, KeepsEventsAcrossRestartsInAPrivateWalFile) {
    const auto printed = invoices(3);
    {
        auto ledger = open();
        ASSERT_TRUE(ledger->record(event::kPrinted, printed, {"HP-2F", 2, "", ""}).ok());
        ASSERT_TRUE(ledger->record(event::kSaved, {printed[0]}, {"", {}, "合并.pdf", ""}).ok());
    }
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto again = open();
    auto page = again->search({});
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page.value().total, 3);
    auto events = again->eventsOf({printed[0].identity, "digital:none"});
    ASSERT_TRUE(events.ok());
    ASSERT_EQ(events.value().size(), 1u);
    const auto& first = events.value().at(printed[0].identity);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].kind, "saved");  // latest first
    EXPECT_EQ(first[0].fileName, "合并.pdf");
    EXPECT_EQ(first[1].kind, "printed");
    EXPECT_EQ(first[1].printer, "HP-2F");
    EXPECT_EQ(first[1].sheets.value_or(0), 2);
    EXPECT_EQ(first[1].userName, "kuaiji");
    EXPECT_EQ(first[1].deviceId, "device-test");
    EXPECT_NE(first[0].batchId, first[1].batchId);
    auto rows = SqliteConnection::open(file()).value()->run("PRAGMA journal_mode", {});
    EXPECT_EQ(rows.value().at(0).at(0).value_or(""), "wal");
}

TEST_F(LocalLedger, SearchesByNumberSellerDateAndAmountWithPages) {
    auto ledger = open();
    std::vector<InvoiceRecord> list = {invoice("00000000000000000011", 1000, "甲公司"),
                                       invoice("00000000000000000012", 5000, "乙公司"),
                                       invoice("00000000000000000123", 9900, "甲公司"),
                                       invoice("00000000000000000%_4", 100, "100%_公司")};
    ASSERT_TRUE(ledger->record(event::kExported, list, {}).ok());
    const struct {
        LedgerQuery query;
        std::int64_t total;
    } cases[] = {
        {{"12", "", "", "", {}, {}, 0, 50}, 2},
        {{"", "甲", "", "", {}, {}, 0, 50}, 2},
        {{"", "", "", "", 1000, 5000, 0, 50}, 2},
        {{"", "", list[1].date, list[1].date, {}, {}, 0, 50}, 1},
        {{"%", "", "", "", {}, {}, 0, 50}, 1},  // wildcards are taken as they are
        {{"", "%_", "", "", {}, {}, 0, 50}, 1},
        {{"1", "甲", "", "", {}, 5000, 0, 50}, 1},
    };
    for (const auto& c : cases) {
        auto page = ledger->search(c.query);
        ASSERT_TRUE(page.ok()) << page.error();
        EXPECT_EQ(page.value().total, c.total) << c.query.number << c.query.seller;
        EXPECT_EQ(page.value().entries.size(), static_cast<std::size_t>(c.total));
    }
    auto second = ledger->search({"", "", "", "", {}, {}, 3, 3});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value().total, 4);
    ASSERT_EQ(second.value().entries.size(), 1u);
    EXPECT_EQ(second.value().entries[0].events.size(), 1u);
}

TEST_F(LocalLedger, MigratesFromEachEarlierVersionKeepingWhatItHolds) {
    for (int from = 0; from < LedgerStore::newestVersion(); ++from) {
        SCOPED_TRACE(from);
        QDir(QString::fromStdString(temp.path())).remove("ledger.sqlite");
        {
            LedgerStore old(SqliteConnection::open(file()).value(), Dialect::Sqlite);
            ASSERT_TRUE(old.migrateTo(from).ok());
            if (from >= 1) {
                // What that version's program wrote: its own columns only.
                auto& db = old.connection();
                ASSERT_TRUE(db.run("INSERT INTO invoices (identity, kind, invoice_number, "
                                   "first_at, last_at) VALUES ('digital:1', 'digital', '1', "
                                   "'2026-01-05T00:00:00.000Z', '2026-01-05T00:00:00.000Z')",
                                   {})
                                .ok());
                ASSERT_TRUE(
                    db.run(from == 1 ? "INSERT INTO events (identity, kind, at) VALUES "
                                       "('digital:1', 'printed', '2026-01-05T00:00:00.000Z')"
                                     : "INSERT INTO events (identity, kind, at, event_id) VALUES "
                                       "('digital:1', 'printed', '2026-01-05T00:00:00.000Z', 'e1')",
                           {})
                        .ok());
            }
        }
        auto ledger = open();
        auto count = ledger->invoiceCount();
        ASSERT_TRUE(count.ok()) << count.error();
        EXPECT_EQ(count.value(), from >= 1 ? 1 : 0);
        if (from >= 1) {
            auto events = ledger->eventsOf({"digital:1"}).value();
            ASSERT_EQ(events["digital:1"].size(), 1u);
            EXPECT_FALSE(events["digital:1"][0].eventId.empty());  // given one by version 2
        }
        // And it takes new events.
        ASSERT_TRUE(ledger->record(event::kPrinted, {invoice("2")}, {}).ok());
        auto version =
            LedgerStore(SqliteConnection::open(file()).value(), Dialect::Sqlite).version();
        EXPECT_EQ(version.value(), LedgerStore::newestVersion());
    }
}

TEST_F(LocalLedger, ADamagedFileIsSetAsideAndANewOneStarted) {
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"not a database", std::string(4096, 'x')},
        {"a header whose pages are garbage", std::string("SQLite format 3\0", 16) +
                                                 std::string("\x10\x00\x01\x01", 4) +
                                                 std::string(8192, '\x7f')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir folder(QString::fromStdString(temp.path()));
        for (const QString& name : folder.entryList(QDir::Files)) folder.remove(name);
        temp.write("ledger.sqlite", c.content);
        auto ledger = open();
        ASSERT_TRUE(ledger->record(event::kPrinted, {invoice("7")}, {}).ok());
        EXPECT_EQ(ledger->invoiceCount().value(), 1);
        const QStringList aside = folder.entryList({"ledger.damaged-*.sqlite"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << notices.joined();
        EXPECT_EQ(filetest::readFile(temp.path(aside[0].toStdString())).value_or(""), c.content);
        EXPECT_NE(notices.joined().find("历史记录数据库已损坏"), std::string::npos);
        EXPECT_NE(notices.joined().find(aside[0].toStdString()), std::string::npos);
    }
}

TEST_F(LocalLedger, AWriteThatFailsMidBatchLosesNothingAndIsRetried) {
    auto ledger = open();
    ASSERT_TRUE(ledger->record(event::kPrinted, invoices(2), {}).ok());
    // The disk "fills" at the third invoice of the next batch.
    runOnFile(file(),
              "CREATE TRIGGER full_disk BEFORE INSERT ON invoices WHEN NEW.invoice_number LIKE "
              "'%0000000000000000012' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    const auto batch = invoices(5, 10);
    auto failed = ledger->record(event::kPrinted, batch, {"HP", 3, "", ""});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("历史记录暂未写入"), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find("自动重试"), std::string::npos);
    EXPECT_EQ(ledger->pendingBatches(), 1u);
    // Nothing of the batch is half written, yet the rows still show it.
    EXPECT_EQ(ledger->invoiceCount().value(), 2);
    EXPECT_EQ(ledger->eventsOf(identities(batch)).value().size(), 5u);
    // A later batch waits behind it, in order.
    ASSERT_FALSE(ledger->record(event::kSaved, {batch[0]}, {}).ok());
    EXPECT_EQ(ledger->pendingBatches(), 2u);
    const auto waiting = ledger->eventsOf({batch[0].identity}).value().at(batch[0].identity);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].kind, "saved");  // the latest first, written or not

    runOnFile(file(), "DROP TRIGGER full_disk");
    ledger->syncNow();
    EXPECT_EQ(ledger->pendingBatches(), 0u);
    EXPECT_EQ(ledger->invoiceCount().value(), 7);
    const auto events = ledger->eventsOf({batch[0].identity}).value().at(batch[0].identity);
    ASSERT_EQ(events.size(), 2u);  // each once
    EXPECT_NE(notices.joined().find("历史记录已补写完成"), std::string::npos);
}

TEST_F(LocalLedger, DeletesInvoicesWithTheirEvents) {
    auto ledger = open();
    const auto list = invoices(3);
    ASSERT_TRUE(ledger->record(event::kPrinted, list, {}).ok());
    ASSERT_TRUE(
        ledger->recordKept(event::kReimbursed, {list[1].identity}, {"", {}, "", "三月差旅"}).ok());
    EXPECT_EQ(ledger->eventsOf({list[1].identity}).value().at(list[1].identity)[0].note,
              "三月差旅");
    ASSERT_TRUE(ledger->remove({list[0].identity, list[1].identity}).ok());
    EXPECT_EQ(ledger->invoiceCount().value(), 1);
    EXPECT_TRUE(ledger->eventsOf({list[0].identity}).value().empty());
}

}  // namespace
}  // namespace fp::ledger
