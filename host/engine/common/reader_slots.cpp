#include "engine/common/reader_slots.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/common/drawing_turns.h"

namespace fp::engine {

namespace {

struct ThisThreadsSlot {
    ReaderSlots* slots = nullptr;
    std::int64_t rank = 0;
    bool setAside = false;
};

thread_local ThisThreadsSlot thisThreads;

}  // namespace

ReaderSlots::ReaderSlots(int slots) : slots_(std::max(1, slots)) {}

void ReaderSlots::take(std::int64_t rank) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto me = std::make_pair(rank, arrivals_++);
    waiting_.insert(me);
    // It goes once fewer files than there are slots, at work or waiting, were listed before its
    // own: into a free slot, or beside later files that have not given theirs up yet.
    changed_.wait(lock, [&] {
        const auto heldBefore = std::distance(holders_.begin(), holders_.lower_bound(rank));
        const auto waitingBefore = std::distance(waiting_.begin(), waiting_.find(me));
        return heldBefore + waitingBefore < slots_;
    });
    waiting_.erase(me);
    holders_.insert(rank);
    // The next in line may find a slot free too.
    changed_.notify_all();
}

void ReaderSlots::give(std::int64_t rank) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holders_.erase(holders_.find(rank));
    }
    changed_.notify_all();
}

int ReaderSlots::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(holders_.size());
}

int ReaderSlots::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
}

ReaderSlots::Held::Held(ReaderSlots& slots) {
    const std::int64_t rank = thisThreadsDrawingRank();
    slots.take(rank);
    thisThreads = {&slots, rank, false};
}

ReaderSlots::Held::~Held() {
    if (!thisThreads.setAside) thisThreads.slots->give(thisThreads.rank);
    thisThreads = {};
}

void setAsideReaderSlot() {
    if (!thisThreads.slots || thisThreads.setAside) return;
    thisThreads.setAside = true;
    thisThreads.slots->give(thisThreads.rank);
}

void takeBackReaderSlot() {
    if (!thisThreads.slots || !thisThreads.setAside) return;
    thisThreads.slots->take(thisThreads.rank);
    thisThreads.setAside = false;
}

}  // namespace fp::engine
