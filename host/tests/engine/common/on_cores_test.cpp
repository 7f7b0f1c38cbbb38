#include "engine/common/on_cores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/common/thread_priority.h"

using namespace fp::engine;

namespace {

// Every job once, each below the caller's priority and the readers', the caller's staying as it
// was: the sheets a preview builds while files are read leave the cores to the readers first.
TEST(OnCores, RunsEveryJobOnceBelowTheCallersAndTheReadersPriority) {
    const int callers = thisThreadsNice();
    const int jobs = std::min(19, callers + kSheetBuildNice);
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{57}}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        std::atomic<std::size_t> below{0};
        runOnCores(count, [&](std::size_t i) {
            ++runs[i];
            if (thisThreadsNice() == jobs) ++below;
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i;
#ifdef __linux__
        EXPECT_EQ(below, count);
#endif
        EXPECT_EQ(thisThreadsNice(), callers);
    }
}

}  // namespace
