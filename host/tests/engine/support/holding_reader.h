#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/common/drawing_turns.h"

namespace fp::engine::testing {

// A reader on a thread of its own at a drawing rank: `take` runs there and returns what it then
// holds (a slot, a share of a budget), kept until the reader is let go.
class HoldingReader {
  public:
    HoldingReader(std::int64_t rank, std::function<std::shared_ptr<void>()> take)
        : thread_([this, rank, take = std::move(take)] {
              setDrawingRank(rank);
              const std::shared_ptr<void> held = take();
              holding_ = true;
              std::unique_lock<std::mutex> lock(mutex_);
              wake_.wait(lock, [this] { return letGo_; });
          }) {}
    ~HoldingReader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            letGo_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    HoldingReader(const HoldingReader&) = delete;
    HoldingReader& operator=(const HoldingReader&) = delete;

    bool holding() const { return holding_; }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool letGo_ = false;
    std::atomic<bool> holding_{false};
    std::thread thread_;
};

// Waits for `done`. A reader stuck for good would hang its test in the join: the test program
// ends here instead.
inline void waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "a reader never got what it waits for\n");
            std::abort();
        }
        std::this_thread::yield();
    }
}

}  // namespace fp::engine::testing
