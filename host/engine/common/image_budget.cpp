#include "engine/common/image_budget.h"

#include <algorithm>

#include "engine/common/drawing_turns.h"
#include "engine/common/malloc_arenas.h"
#include "engine/common/reader_slots.h"

namespace fp::engine {

ImageBudget::ImageBudget(std::int64_t bytes) : bytes_(std::max<std::int64_t>(1, bytes)) {}

ImageBudget& ImageBudget::readers() {
    static ImageBudget shared(kReaderBytes);
    return shared;
}

void ImageBudget::take(std::int64_t bytes) {
    if (bytes == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto fits = [&] { return held_ == 0 || held_ + bytes <= bytes_; };
    if (waiting_.empty() && fits()) {
        held_ += bytes;
        return;
    }
    const auto me = std::make_pair(thisThreadsDrawingRank(), arrivals_++);
    waiting_.insert(me);
    lock.unlock();
    setAsideReaderSlot();
    lock.lock();
    // In rank order: a large ask is not passed over for good by smaller ones behind it.
    changed_.wait(lock, [&] { return *waiting_.begin() == me && fits(); });
    waiting_.erase(me);
    held_ += bytes;
    lock.unlock();
    changed_.notify_all();
    takeBackReaderSlot();
}

void ImageBudget::give(std::int64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

std::int64_t ImageBudget::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

int ImageBudget::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
}

ImageBudget::Share::Share(ImageBudget& budget, std::int64_t bytes)
    : budget_(budget), bytes_(std::max<std::int64_t>(0, bytes)) {
    budget_.take(bytes_);
}

ImageBudget::Share::~Share() {
    budget_.give(bytes_);
    // The image is freed by now (a share outlives what it stands for); a large one would
    // otherwise stay in its heap.
    if (bytes_ >= kReleasedBytes) releaseFreedMemory();
}

}  // namespace fp::engine
