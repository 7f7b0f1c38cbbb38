#include "engine/common/drawing_turns.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace fp::engine;

namespace {

// While one draws, the others wait; they then draw one at a time, the lowest rank first and
// equal ranks in the order they came, the screen's before every file, whoever came first.
TEST(DrawingTurns, WaitersDrawOneAtATimeByRankThenArrival) {
    const std::vector<std::int64_t> arriving = {7, 2, 9, 2, kShownDrawingRank, 0};
    std::mutex mutex;
    std::vector<std::size_t> drew;
    int drawing = 0;
    int most = 0;
    std::vector<std::thread> waiters;
    {
        std::optional<DrawingTurn> held(std::in_place, kShownDrawingRank);
        for (std::size_t i = 0; i < arriving.size(); ++i) {
            waiters.emplace_back([&, i] {
                setDrawingRank(arriving[i]);
                const DrawingTurn turn;
                std::lock_guard<std::mutex> lock(mutex);
                most = std::max(most, ++drawing);
                drew.push_back(i);
                --drawing;
            });
            // The next one comes once this one waits.
            while (drawingTurnsWaiting() < i + 1) std::this_thread::yield();
        }
        held.reset();
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(drew, (std::vector<std::size_t>{4, 5, 1, 3, 0, 2}));
    EXPECT_EQ(most, 1);
}

}  // namespace
