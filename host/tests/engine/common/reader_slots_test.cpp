#include "engine/common/reader_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "engine/common/drawing_turns.h"
#include "holding_reader.h"

using namespace fp::engine;
using fp::engine::testing::HoldingReader;
using fp::engine::testing::waitUntil;

namespace {

// A reader holding a slot at `rank` until let go; `whileHeld` runs once it has it.
std::unique_ptr<HoldingReader> reader(ReaderSlots& slots, std::int64_t rank,
                                      std::function<void()> whileHeld = {}) {
    return std::make_unique<HoldingReader>(rank, [&slots, whileHeld] {
        auto held = std::make_shared<ReaderSlots::Held>(slots);
        if (whileHeld) whileHeld();
        return held;
    });
}

// Two slots: later files wait while two hold them; a file listed before them works at once,
// beside them; a waiting file goes once fewer than two files before it are at work.
TEST(ReaderSlots, EarlierFilesWorkFirstLaterOnesWaitForAFreeSlot) {
    ReaderSlots slots(2);
    auto fifth = reader(slots, 5);
    auto sixth = reader(slots, 6);
    waitUntil([&] { return fifth->holding() && sixth->holding(); });
    auto seventh = reader(slots, 7);
    waitUntil([&] { return slots.waiting() == 1; });
    auto first = reader(slots, 1);
    waitUntil([&] { return first->holding(); });
    EXPECT_EQ(slots.busy(), 3) << "the earlier file does not wait for the later ones";
    EXPECT_FALSE(seventh->holding());

    fifth.reset();
    // 1 and 6 are at work, both before 7.
    EXPECT_EQ(slots.waiting(), 1);
    EXPECT_FALSE(seventh->holding());
    sixth.reset();
    waitUntil([&] { return seventh->holding(); });
    EXPECT_EQ(slots.busy(), 2);
}

// A reader waiting for a drawing gives its slot to the next file meanwhile, and takes one back
// after.
TEST(ReaderSlots, AReaderGivesItsSlotUpWhileItDraws) {
    ReaderSlots slots(1);
    std::optional<DrawingTurn> screen(std::in_place, kShownDrawingRank);
    std::atomic<bool> drew{false};
    auto drawing = reader(slots, 1, [&] {
        const DrawingTurn turn;
        drew = true;
    });
    waitUntil([&] { return drawingTurnsWaiting() == 1; });
    auto next = reader(slots, 2);
    waitUntil([&] { return next->holding(); });
    EXPECT_EQ(slots.busy(), 1);
    screen.reset();
    waitUntil([&] { return drew.load(); });
    // Back from its drawing, the earlier file works beside the later one.
    waitUntil([&] { return slots.busy() == 2; });
}

}  // namespace
