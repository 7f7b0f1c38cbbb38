#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace fp::shell {

// Worker threads that are joined, never detached, so none of them outlives the objects its work
// uses. Once a stop is requested no new work starts, and the work already running can ask
// stopRequested() to give up early. Safe to use from any thread.
class Workers {
  public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // Joins what is still running; call joinAll() first where a worker may wait for this thread.
    ~Workers();

    // Runs work on a thread of its own; false (the work is dropped) once a stop was requested.
    bool start(std::function<void()> work);

    // After this returns no new work starts.
    void requestStop();
    bool stopRequested() const { return stop_; }
    // Whether every worker started so far has finished its work.
    bool idle() const;
    // Waits for every worker. Workers that wait for the calling thread must be served first
    // (until idle()), or this waits for ever.
    void joinAll();

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::list<Worker> workers_;
};

}  // namespace fp::shell
