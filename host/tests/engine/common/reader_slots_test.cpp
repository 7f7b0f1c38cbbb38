#include "engine/common/reader_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/common/drawing_turns.h"

using namespace fp::engine;

namespace {

// A reader on a thread of its own, holding a slot at `rank` until let go.
class Reader {
  public:
    Reader(ReaderSlots& slots, std::int64_t rank, std::function<void()> whileHeld = {})
        : thread_([this, &slots, rank, whileHeld] {
              setDrawingRank(rank);
              const ReaderSlots::Held held(slots);
              working_ = true;
              if (whileHeld) whileHeld();
              std::unique_lock<std::mutex> lock(mutex_);
              wake_.wait(lock, [this] { return letGo_; });
          }) {}
    ~Reader() {
        letGo();
        thread_.join();
    }
    void letGo() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            letGo_ = true;
        }
        wake_.notify_all();
    }
    bool working() const { return working_; }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool letGo_ = false;
    std::atomic<bool> working_{false};
    std::thread thread_;
};

// Waits for `done`. A reader stuck for good would hang the test in its join: it ends here.
bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "a reader never got its slot\n");
            std::abort();
        }
        std::this_thread::yield();
    }
    return true;
}

// Two slots: later files wait while two hold them; a file listed before them works at once,
// beside them; a waiting file goes once fewer than two files before it are at work.
TEST(ReaderSlots, EarlierFilesWorkFirstLaterOnesWaitForAFreeSlot) {
    ReaderSlots slots(2);
    auto fifth = std::make_unique<Reader>(slots, 5);
    auto sixth = std::make_unique<Reader>(slots, 6);
    ASSERT_TRUE(until([&] { return fifth->working() && sixth->working(); }));
    Reader seventh(slots, 7);
    ASSERT_TRUE(until([&] { return slots.waiting() == 1; }));
    Reader first(slots, 1);
    ASSERT_TRUE(until([&] { return first.working(); }));
    EXPECT_EQ(slots.busy(), 3) << "the earlier file does not wait for the later ones";
    EXPECT_FALSE(seventh.working());

    fifth.reset();
    // 1 and 6 are at work, both before 7.
    EXPECT_EQ(slots.waiting(), 1);
    EXPECT_FALSE(seventh.working());
    sixth.reset();
    ASSERT_TRUE(until([&] { return seventh.working(); }));
    EXPECT_EQ(slots.busy(), 2);
}

// A reader waiting for a drawing gives its slot to the next file meanwhile, and takes one back
// after.
TEST(ReaderSlots, AReaderGivesItsSlotUpWhileItDraws) {
    ReaderSlots slots(1);
    std::optional<DrawingTurn> screen(std::in_place, kShownDrawingRank);
    std::atomic<bool> drew{false};
    Reader drawing(slots, 1, [&] {
        const DrawingTurn turn;
        drew = true;
    });
    ASSERT_TRUE(until([&] { return drawingTurnsWaiting() == 1; }));
    Reader next(slots, 2);
    ASSERT_TRUE(until([&] { return next.working(); }));
    EXPECT_EQ(slots.busy(), 1);
    screen.reset();
    ASSERT_TRUE(until([&] { return drew.load(); }));
    // Back from its drawing, the earlier file works beside the later one.
    ASSERT_TRUE(until([&] { return slots.busy() == 2; }));
}

}  // namespace
