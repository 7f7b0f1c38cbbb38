#include "engine/common/image_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/common/reader_slots.h"
#include "holding_reader.h"

using namespace fp::engine;
using fp::engine::testing::HoldingReader;
using fp::engine::testing::waitUntil;

namespace {

// A reader at `rank` holding `bytes` of the budget (and a slot, when given) until let go.
std::unique_ptr<HoldingReader> asker(ImageBudget& budget, std::int64_t rank, std::int64_t bytes,
                                     ReaderSlots* slots = nullptr) {
    return std::make_unique<HoldingReader>(rank, [&budget, bytes, slots] {
        std::shared_ptr<ReaderSlots::Held> slot;
        if (slots) slot = std::make_shared<ReaderSlots::Held>(*slots);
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
    ReaderSlots slots(1);
    auto holder = asker(budget, 1, 100);
    waitUntil([&] { return holder->holding(); });
    auto waiting = asker(budget, 2, 50, &slots);
    waitUntil([&] { return budget.waiting() == 1; });
    auto next = asker(budget, 3, 0, &slots);
    waitUntil([&] { return next->holding(); });
    EXPECT_FALSE(waiting->holding());
    next.reset();
    holder.reset();
    waitUntil([&] { return waiting->holding(); });
}

}  // namespace
