#include "engine/common/on_cores.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/common/thread_priority.h"
#include "engine/common/usable_cores.h"

namespace fp::engine {

void runOnCores(std::size_t count, const std::function<void(std::size_t)>& job,
                std::size_t onCaller) {
    onCaller = std::min(onCaller, count);
    const std::size_t threads = std::min(count - onCaller, static_cast<std::size_t>(usableCores()));
    std::atomic<std::size_t> next{onCaller};
    const auto work = [&]() {
        lowerThisThreadsPriority(kSheetBuildNice);
        for (std::size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 0; i < threads; ++i) helpers.emplace_back(work);
    for (std::size_t i = 0; i < onCaller; ++i) job(i);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace fp::engine
