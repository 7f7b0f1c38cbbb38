#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "file_test_support.h"
#include "ledger/ledger.h"
#include "ledger_test_support.h"
#include "pg_server.h"

namespace fp::ledger {
namespace {

using filetest::TempFolder;
using test::identities;
using test::invoices;

std::int64_t countOn(const ServerSettings& settings, const std::string& sql) {
    auto connection = PgConnection::open(settings);
    if (!connection) return -1;
    auto rows = connection.value()->run(sql, {});
    if (!rows || rows.value().empty()) return -1;
    return std::stoll(rows.value()[0][0].value_or("-1"));
}

// One program instance: its own folder, device and user, pointed at the team server.
struct Machine {
    TempFolder folder;
    std::mutex mutex;
    std::vector<std::string> notices;
    std::atomic<int> changed{0};
    std::unique_ptr<Ledger> ledger;

    Machine(const std::string& device, const std::string& user, const ServerSettings& team) {
        LedgerOptions options;
        options.folder = folder.path();
        options.deviceId = device;
        options.userName = user;
        options.team = team;
        options.notify = [this](const std::string& level, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            notices.push_back(level + " " + text);
        };
        options.changed = [this]() { ++changed; };
        options.retryEvery = std::chrono::hours(1);  // rounds run when the test asks
        ledger = std::make_unique<Ledger>(options);
    }
    std::string allNotices() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string all;
        for (const auto& n : notices) all += n + "\n";
        return all;
    }
};

class TeamLedger : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    }
    test::PgServer server;
};

TEST_F(TeamLedger, TwoMachinesRecordTheSameInvoicesAtOnceAndSeeEachOther) {
    Machine a("device-a", "zhangsan", server.settings());
    Machine b("device-b", "lisi", server.settings());
    const auto list = invoices(40);
    // Both print the same invoices at the same moment, and both send at once.
    std::atomic<bool> go{false};
    Status printedA = ok(), printedB = ok();
    std::thread ta([&]() {
        while (!go) std::this_thread::yield();
        printedA = a.ledger->record(event::kPrinted, list, {"HP-2F", 20, "", ""});
        a.ledger->syncNow();
    });
    std::thread tb([&]() {
        while (!go) std::this_thread::yield();
        printedB = b.ledger->record(event::kPrinted, list, {"Canon", 20, "", ""});
        b.ledger->syncNow();
    });
    go = true;
    ta.join();
    tb.join();
    ASSERT_TRUE(printedA.ok()) << printedA.error();
    ASSERT_TRUE(printedB.ok()) << printedB.error();
    // Each reads what the other sent (the other's send may have ended after its own round).
    a.ledger->syncNow();
    b.ledger->syncNow();
    EXPECT_EQ(a.allNotices(), "");
    EXPECT_EQ(b.allNotices(), "");

    EXPECT_EQ(countOn(server.settings(), "SELECT count(*) FROM invoices"), 40);
    EXPECT_EQ(countOn(server.settings(), "SELECT count(*) FROM events"), 80);
    for (Machine* m : {&a, &b}) {
        auto events = m->ledger->eventsOf(identities(list));
        ASSERT_TRUE(events.ok()) << events.error();
        ASSERT_EQ(events.value().size(), 40u);
        for (const auto& [identity, list] : events.value()) {
            ASSERT_EQ(list.size(), 2u) << identity;
            std::set<std::string> users{list[0].userName, list[1].userName};
            EXPECT_EQ(users, (std::set<std::string>{"zhangsan", "lisi"}));
        }
    }
    EXPECT_GT(a.changed.load(), 0);
    EXPECT_GT(b.changed.load(), 0);

    // Deleted on one machine: it stays deleted there when the server's events are read back,
    // until a colleague records the invoice again.
    ASSERT_TRUE(a.ledger->remove({list[0].identity}).ok());
    a.ledger->syncNow();
    EXPECT_TRUE(a.ledger->eventsOf({list[0].identity}).value().empty());
    ASSERT_TRUE(b.ledger->recordKept(event::kReimbursed, {list[0].identity}, {}).ok());
    b.ledger->syncNow();
    a.ledger->syncNow();
    const auto back = a.ledger->eventsOf({list[0].identity}).value();
    ASSERT_EQ(back.count(list[0].identity), 1u);
    EXPECT_EQ(back.at(list[0].identity).size(), 1u);
    EXPECT_EQ(back.at(list[0].identity)[0].kind, "reimbursed");
}

TEST_F(TeamLedger, ServerStoppedMidSendThenBackGetsEveryEventOnce) {
    Machine a("device-a", "zhangsan", server.settings());
    const auto first = invoices(3);
    ASSERT_TRUE(a.ledger->record(event::kPrinted, first, {}).ok());
    a.ledger->syncNow();
    ASSERT_EQ(countOn(server.settings(), "SELECT count(*) FROM events"), 3);

    // Many events, sent in chunks: the server goes away while they are on their way.
    const auto many = invoices(6000, 100);
    ASSERT_TRUE(a.ledger->record(event::kPrinted, many, {"HP", 3000, "", ""}).ok());
    std::thread sending([&]() { a.ledger->syncNow(); });
    std::int64_t arrived = 0;
    while ((arrived = countOn(server.settings(), "SELECT count(*) FROM events")) <= 3) {
        std::this_thread::yield();
    }
    server.stop("immediate");
    sending.join();
    EXPECT_LT(arrived, 6003) << "the send ended before the server went away";
    // Printing goes on meanwhile: written here, kept for the server.
    const auto offline = invoices(2, 9000);
    ASSERT_TRUE(a.ledger->record(event::kSaved, offline, {"", {}, "合并.pdf", ""}).ok());
    a.ledger->syncNow();
    EXPECT_NE(a.allNotices().find("团队台账服务器暂时无法连接"), std::string::npos);

    ASSERT_TRUE(server.start());
    a.ledger->syncNow();
    EXPECT_EQ(countOn(server.settings(), "SELECT count(*) FROM events"), 6005);
    EXPECT_EQ(countOn(server.settings(), "SELECT count(DISTINCT event_id) FROM events"), 6005);
    EXPECT_EQ(countOn(server.settings(), "SELECT count(*) FROM invoices"), 6005);
    EXPECT_NE(a.allNotices().find("已重新连上团队台账服务器"), std::string::npos);

    // A colleague who joins later reads all of it back, chunk by chunk.
    Machine b("device-b", "lisi", server.settings());
    b.ledger->syncNow();
    EXPECT_EQ(b.ledger->invoiceCount().value(), 6005);
    auto seen = b.ledger->eventsOf({many.back().identity, offline[1].identity});
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(seen.value().size(), 2u);
    EXPECT_GT(b.changed.load(), 0);
}

}  // namespace
}  // namespace fp::ledger
