#include "engine/common/image_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/common/drawing_turns.h"
#include "engine/common/reader_slots.h"

using namespace fp::engine;

namespace {

// Waits for `done`; a reader stuck for good would hang the test in its join: it ends here.
void until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "a reader never got its share\n");
            std::abort();
        }
        std::this_thread::yield();
    }
}

// A reader at `rank` holding `bytes` of the budget (and a slot, when given) until let go.
class Asker {
  public:
    Asker(ImageBudget& budget, std::int64_t rank, std::int64_t bytes, ReaderSlots* slots = nullptr)
        : thread_([this, &budget, rank, bytes, slots] {
              setDrawingRank(rank);
              std::unique_ptr<ReaderSlots::Held> slot;
              if (slots) slot = std::make_unique<ReaderSlots::Held>(*slots);
              const ImageBudget::Share share(budget, bytes);
              holding_ = true;
              std::unique_lock<std::mutex> lock(mutex_);
              wake_.wait(lock, [this] { return letGo_; });
          }) {}
    ~Asker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            letGo_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool holding() const { return holding_; }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool letGo_ = false;
    std::atomic<bool> holding_{false};
    std::thread thread_;
};

// Asks are answered while they fit, in rank order once one waits: a smaller ask behind a larger
// one waits too, an earlier file's ask goes before both; an ask larger than the whole budget goes
// once nothing else is held.
TEST(ImageBudget, AsksFitTheBudgetInRankOrderAndAnOversizedOneGoesAlone) {
    ImageBudget budget(100);
    auto fifth = std::make_unique<Asker>(budget, 5, 60);
    until([&] { return fifth->holding(); });
    Asker seventh(budget, 7, 50);
    until([&] { return budget.waiting() == 1; });
    Asker eighth(budget, 8, 10);
    until([&] { return budget.waiting() == 2; });
    Asker first(budget, 1, 30);
    until([&] { return first.holding(); });
    EXPECT_EQ(budget.held(), 90);
    EXPECT_FALSE(seventh.holding());
    EXPECT_FALSE(eighth.holding()) << "it fits, but a larger ask came before it";

    fifth.reset();
    until([&] { return seventh.holding() && eighth.holding(); });
    EXPECT_EQ(budget.held(), 90);

    ImageBudget small(100);
    Asker huge(small, 2, 400);
    until([&] { return huge.holding(); });
    EXPECT_EQ(small.held(), 400);
}

// A reader waiting for its share lends its slot to the next file meanwhile.
TEST(ImageBudget, AReaderWaitingForItsShareGivesItsSlotUp) {
    ImageBudget budget(100);
    ReaderSlots slots(1);
    auto holder = std::make_unique<Asker>(budget, 1, 100);
    until([&] { return holder->holding(); });
    Asker waiting(budget, 2, 50, &slots);
    until([&] { return budget.waiting() == 1; });
    auto next = std::make_unique<Asker>(budget, 3, 0, &slots);
    until([&] { return next->holding(); });
    EXPECT_FALSE(waiting.holding());
    next.reset();
    holder.reset();
    until([&] { return waiting.holding(); });
}

}  // namespace
