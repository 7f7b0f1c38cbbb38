#include "engine/common/drawing_turns.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "engine/common/reader_slots.h"

namespace fp::engine {

namespace {

thread_local std::int64_t rankOfThisThread = std::numeric_limits<std::int64_t>::max();

struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    // Who waits, by rank and then by arrival; the first goes next.
    std::set<std::pair<std::int64_t, std::uint64_t>> waiting;
    std::uint64_t arrivals = 0;
};

Turns& turns() {
    static Turns shared;
    return shared;
}

}  // namespace

std::size_t drawingTurnsWaiting() {
    Turns& all = turns();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.waiting.size();
}

void setDrawingRank(std::int64_t rank) {
    rankOfThisThread = rank;
}

std::int64_t thisThreadsDrawingRank() {
    return rankOfThisThread;
}

DrawingTurn::DrawingTurn() : DrawingTurn(rankOfThisThread) {}

DrawingTurn::DrawingTurn(std::int64_t rank) {
    setAsideReaderSlot();
    Turns& all = turns();
    std::unique_lock<std::mutex> lock(all.mutex);
    const auto me = std::make_pair(rank, all.arrivals++);
    all.waiting.insert(me);
    all.changed.wait(lock, [&] { return !all.held && *all.waiting.begin() == me; });
    all.waiting.erase(all.waiting.begin());
    all.held = true;
}

DrawingTurn::~DrawingTurn() {
    Turns& all = turns();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        all.held = false;
    }
    all.changed.notify_all();
    takeBackReaderSlot();
}

}  // namespace fp::engine
