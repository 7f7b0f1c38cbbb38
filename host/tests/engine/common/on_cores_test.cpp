#include "engine/common/on_cores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using fp::engine::runOnCores;

namespace {

int thisThreadsPriority() {
#ifdef __linux__
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
#else
    return 0;
#endif
}

// Every job once, each below the caller's priority, which stays as it was: the sheets a preview
// builds while files are read leave the cores to the readers first.
TEST(OnCores, RunsEveryJobOnceBelowTheCallersPriority) {
    const int callers = thisThreadsPriority();
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{57}}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        std::atomic<std::size_t> below{0};
        runOnCores(count, [&](std::size_t i) {
            ++runs[i];
            if (thisThreadsPriority() > callers) ++below;
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i;
#ifdef __linux__
        EXPECT_EQ(below, count);
#endif
        EXPECT_EQ(thisThreadsPriority(), callers);
    }
}

}  // namespace
