#include "shell/workers.h"

#include <system_error>

namespace fp::shell {

Workers::Workers(WorkersLimits limits) {
    for (int i = 0; i < limits.threads; ++i) {
        try {
            threads_.emplace_back([this]() { serve(); });
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for still serve the queue
        }
    }
    maxUnfinished_ = threads_.size() + limits.maxWaiting;
}

Workers::~Workers() {
    joinAll();
}

Admission Workers::submit(std::function<void()> work, QueueBound bound) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return Admission::Stopping;
        if (threads_.empty()) return Admission::QueueFull;
        const std::size_t unfinished = waiting_.size() + static_cast<std::size_t>(running_);
        if (bound == QueueBound::Applies && unfinished >= maxUnfinished_) {
            return Admission::QueueFull;
        }
        waiting_.push_back(std::move(work));
    }
    wake_.notify_one();
    return Admission::Accepted;
}

void Workers::serve() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        wake_.wait(lock, [this]() { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        std::function<void()> work = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        lock.unlock();
        work();
        work = nullptr;  // what the work holds goes before it counts as done
        lock.lock();
        --running_;
    }
}

void Workers::requestStop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        dropped.swap(waiting_);
    }
    wake_.notify_all();
}

bool Workers::idle() const {
    std::lock_guard<std::mutex> lock(mu_);
    return running_ == 0 && waiting_.empty();
}

void Workers::joinAll() {
    requestStop();
    std::vector<std::thread> all;
    {
        std::lock_guard<std::mutex> lock(mu_);
        all.swap(threads_);
    }
    for (std::thread& thread : all) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace fp::shell
