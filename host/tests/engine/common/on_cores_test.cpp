#include "engine/common/on_cores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/common/thread_priority.h"

using namespace fp::engine;

namespace {

// Every job once; the ones asked for on the caller run there at its level, the others below the
// caller's priority and the readers', the caller's staying as it was: the sheets a preview
// builds while files are read leave the cores to the readers, all but the one on screen.
TEST(OnCores, RunsEveryJobOnceTheFirstOnTheCallerTheRestBelowTheReaders) {
    const int callers = thisThreadsNice();
    const int jobs = std::min(19, callers + kSheetBuildNice);
    const std::thread::id caller = std::this_thread::get_id();
    struct Case {
        std::size_t count;
        std::size_t onCaller;
    };
    for (const Case& c :
         {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}, Case{57, 0}, Case{57, 1}, Case{3, 5}}) {
        SCOPED_TRACE(testing::Message() << c.count << " jobs, " << c.onCaller << " on the caller");
        std::vector<std::atomic<int>> runs(c.count);
        std::vector<int> levels(c.count, -100);
        std::vector<char> onCaller(c.count, 0);
        runOnCores(
            c.count,
            [&](std::size_t i) {
                ++runs[i];
                levels[i] = thisThreadsNice();
                onCaller[i] = std::this_thread::get_id() == caller;
            },
            c.onCaller);
        for (std::size_t i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[i], 1);
            const bool first = i < c.onCaller;
            EXPECT_EQ(bool(onCaller[i]), first);
#ifdef __linux__
            EXPECT_EQ(levels[i], first ? callers : jobs);
#endif
        }
        EXPECT_EQ(thisThreadsNice(), callers);
    }
}

}  // namespace
