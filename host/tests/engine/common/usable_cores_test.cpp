#include "engine/common/usable_cores.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

#if defined(__linux__)
// As `taskset -c N` leaves a program: held to one CPU of the machine's, it sizes its pools
// for one.
TEST(UsableCores, AreTheCpusTheProcessMayRunOnNotTheMachines) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int held = fp::engine::usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);

    EXPECT_EQ(held, 1);
    EXPECT_EQ(fp::engine::usableCores(), CPU_COUNT(&before));
}
#endif

}  // namespace
