#include "shell/workers.h"

#include <algorithm>
#include <system_error>

namespace fp::shell {

Workers::~Workers() {
    joinAll();
}

bool Workers::start(std::function<void()> work) {
    std::list<Worker> finished;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return false;  // nothing taken from workers_ yet
        // Threads whose work is done are only returning: joined below, so the list stays short.
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (*it->done) finished.splice(finished.end(), workers_, it);
            it = next;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([work = std::move(work), done]() {
                work();
                *done = true;
            });
            workers_.push_back(Worker{std::move(thread), done});
            started = true;
        } catch (const std::system_error&) {
            // No thread to be had: the work is dropped like after a stop.
        }
    }
    for (Worker& worker : finished) worker.thread.join();
    return started;
}

void Workers::requestStop() {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
}

bool Workers::idle() const {
    std::lock_guard<std::mutex> lock(mu_);
    return std::all_of(workers_.begin(), workers_.end(),
                       [](const Worker& worker) { return worker.done->load(); });
}

void Workers::joinAll() {
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> lock(mu_);
        all.swap(workers_);
    }
    for (Worker& worker : all) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

}  // namespace fp::shell
