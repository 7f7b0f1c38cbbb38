#include "engine/common/on_cores.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/common/usable_cores.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace fp::engine {

namespace {

// A thread's priority is its own on Linux; a thread that lowered it may not raise it again
// without privileges, so only threads made for the jobs lower theirs.
void lowerThisThreadsPriority() {
#ifdef __linux__
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread, getpriority(PRIO_PROCESS, thread) + 10);
#endif
}

}  // namespace

void runOnCores(std::size_t count, const std::function<void(std::size_t)>& job) {
    const std::size_t threads = std::min(count, static_cast<std::size_t>(usableCores()));
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        lowerThisThreadsPriority();
        for (std::size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 0; i < threads; ++i) helpers.emplace_back(work);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace fp::engine
