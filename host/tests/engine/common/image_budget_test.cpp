#include "engine/common/image_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "engine/common/reader_slots.h"
#include "engine/kinds/document_kind.h"
#include "engine/recognition/qr_scan.h"
#include "engine_fixtures.h"
#include "holding_reader.h"

using namespace fp::engine;
using fp::engine::testing::HoldingReader;
using fp::engine::testing::waitUntil;

namespace {

// A reader at `rank` holding `bytes` of the budget (and a slot, when given) until let go.
std::unique_ptr<HoldingReader> asker(ImageBudget& budget, std::int64_t rank, std::int64_t bytes,
                                     ReaderSlots* readerSlots = nullptr) {
    return std::make_unique<HoldingReader>(rank, [&budget, bytes, readerSlots] {
        std::shared_ptr<ReaderSlots::Held> slot;
        if (readerSlots) slot = std::make_shared<ReaderSlots::Held>(*readerSlots);
        auto share = std::make_shared<ImageBudget::Share>(budget, bytes);
        // The share goes before the slot.
        return std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
            std::move(slot), std::move(share));
    });
}

// Asks are answered while they fit, in rank order once one waits: a smaller ask behind a larger
// one waits too, an earlier file's ask goes before both; an ask larger than the whole budget goes
// once nothing else is held.
TEST(ImageBudget, AsksFitTheBudgetInRankOrderAndAnOversizedOneGoesAlone) {
    ImageBudget budget(100);
    auto fifth = asker(budget, 5, 60);
    waitUntil([&] { return fifth->holding(); });
    auto seventh = asker(budget, 7, 50);
    waitUntil([&] { return budget.waiting() == 1; });
    auto eighth = asker(budget, 8, 10);
    waitUntil([&] { return budget.waiting() == 2; });
    auto first = asker(budget, 1, 30);
    waitUntil([&] { return first->holding(); });
    EXPECT_EQ(budget.held(), 90);
    EXPECT_FALSE(seventh->holding());
    EXPECT_FALSE(eighth->holding()) << "it fits, but a larger ask came before it";

    fifth.reset();
    waitUntil([&] { return seventh->holding() && eighth->holding(); });
    EXPECT_EQ(budget.held(), 90);

    ImageBudget small(100);
    auto huge = asker(small, 2, 400);
    waitUntil([&] { return huge->holding(); });
    EXPECT_EQ(small.held(), 400);
}

// A reader waiting for its share lends its slot to the next file meanwhile.
TEST(ImageBudget, AReaderWaitingForItsShareGivesItsSlotUp) {
    ImageBudget budget(100);
    ReaderSlots readerSlots(1);
    auto holder = asker(budget, 1, 100);
    waitUntil([&] { return holder->holding(); });
    auto waiting = asker(budget, 2, 50, &readerSlots);
    waitUntil([&] { return budget.waiting() == 1; });
    auto next = asker(budget, 3, 0, &readerSlots);
    waitUntil([&] { return next->holding(); });
    EXPECT_FALSE(waiting->holding());
    next.reset();
    holder.reset();
    waitUntil([&] { return waiting->holding(); });
}

}  // namespace

// A picture's document holds the budget for its pixels and their scans from the moment it is
// opened: a scan of it asks for nothing more, so it goes on while the rest is taken. Photos no
// longer pile up decoded outside the budget while readers wait for their scans' shares.
TEST(ImageBudget, APictureHoldsItsShareUntilItGoesAndItsScanAsksNothingMore) {
    ImageBudget& readers = ImageBudget::readers();
    ASSERT_EQ(readers.held(), 0);
    const std::string text =
        "01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,";
    // The code at the bottom right: the corners find nothing, the whole page is scanned.
    const QImage page = fixtures::pageWithQr({1200, 900}, text, {850, 550, 300, 300});
    auto document = openInvoiceDocument(fixtures::png(page), DocumentKind::Image, OpenOptions());
    ASSERT_TRUE(document.ok()) << document.error();
    const std::int64_t held = document.value()->heldImageBytes();
    EXPECT_EQ(held, 8LL * 1200 * 900);
    EXPECT_EQ(readers.held(), held);

    auto rest = asker(readers, 0, ImageBudget::kReaderBytes - held);
    waitUntil([&] { return rest->holding(); });
    auto scan = std::async(std::launch::async, [&] { return scanInvoiceQr(*document.value()); });
    waitUntil([&] { return scan.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const auto scanned = scan.get();
    ASSERT_TRUE(scanned.ok()) << scanned.error();
    EXPECT_EQ(scanned.value().text, text);

    rest.reset();
    document.value().reset();
    EXPECT_EQ(readers.held(), 0);
}
