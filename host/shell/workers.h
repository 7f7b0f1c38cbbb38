#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fp::shell {

// How many threads run work and how much may wait beyond what they run.
struct WorkersLimits {
    int threads = 8;
    std::size_t maxWaiting = 256;
};

// What became of work handed to the workers.
enum class Admission {
    Accepted,   // it runs as soon as a thread is free
    QueueFull,  // too much is already waiting: the work is dropped
    Stopping,   // a stop was requested: the work is dropped
};

// Whether a submission counts against the waiting limit: work the page asks for does, the
// host's own rare background work (an update's countdown) does not.
enum class QueueBound { Applies, Exempt };

// A fixed set of joinable threads that run queued work in order, so no amount of requests turns
// into as many threads. Once a stop is requested no new work starts (what still waits is
// dropped), and the work already running can ask stopRequested() to give up early. Safe to use
// from any thread.
class Workers {
  public:
    explicit Workers(WorkersLimits limits = {});
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // Stops and joins; call joinAll() first where running work may wait for this thread.
    ~Workers();

    Admission submit(std::function<void()> work, QueueBound bound = QueueBound::Applies);

    // After this returns no new work starts.
    void requestStop();
    bool stopRequested() const { return stop_; }
    // Whether nothing runs and nothing waits.
    bool idle() const;
    // Stops and waits for every thread. Work that waits for the calling thread must be served
    // first (until idle()), or this waits for ever.
    void joinAll();

  private:
    void serve();

    // Work accepted and not finished, running or waiting, is at most this.
    std::size_t maxUnfinished_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    int running_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace fp::shell
