/*
 * Checks how Workers admits, queues, drops and finishes work. Jobs from a shared Latch block their
 * threads until it opens, so each test can wait until the threads are known to be occupied and
 * then predict the answer to every further submit. Opening the latch lets the jobs end before the
 * final counts are read.
 */
#include "shell/workers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using fp::shell::Admission;
using fp::shell::QueueBound;
using fp::shell::Workers;

namespace {

// Work that holds its thread until released, counting how many hold one at once.
class Latch {
  public:
    std::function<void()> work() {
        return [this]() {
            std::unique_lock<std::mutex> lock(mu_);
            ++running_;
            peak_ = std::max(peak_, running_);
            changed_.notify_all();
            changed_.wait(lock, [this]() { return open_; });
            --running_;
            ++finished_;
            changed_.notify_all();
        };
    }
    void open() {
        std::lock_guard<std::mutex> lock(mu_);
        open_ = true;
        changed_.notify_all();
    }
    void waitRunning(int count) {
        std::unique_lock<std::mutex> lock(mu_);
        // Waits for the exact count, so call it while the latch is closed; once open, running_ can
        // pass the value unseen.
        changed_.wait(lock, [&]() { return running_ == count; });
    }
    void waitFinished(int count) {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [&]() { return finished_ == count; });
    }
    int peak() {
        std::lock_guard<std::mutex> lock(mu_);
        return peak_;
    }
    int finished() {
        std::lock_guard<std::mutex> lock(mu_);
        return finished_;
    }

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int peak_ = 0;
    int finished_ = 0;
};

TEST(Workers, RunAtMostTheirThreadsAtOnceAndRefuseWorkBeyondTheWaitingLimit) {
    Workers workers({3, 5});
    Latch latch;
    std::vector<Admission> admissions;
    for (int i = 0; i < 3; ++i) admissions.push_back(workers.submit(latch.work()));
    // All three jobs must have left the queue first; any still waiting would use up some of the
    // five places and change the answers below.
    latch.waitRunning(3);
    for (int i = 0; i < 7; ++i) admissions.push_back(workers.submit(latch.work()));
    const std::vector<Admission> expected = {
        Admission::Accepted,  Admission::Accepted,  Admission::Accepted,  // running
        Admission::Accepted,  Admission::Accepted,  Admission::Accepted,
        Admission::Accepted,  Admission::Accepted,  // waiting
        Admission::QueueFull, Admission::QueueFull,
    };
    EXPECT_EQ(admissions, expected);
    // The host's own background work is not turned away by a full queue.
    EXPECT_EQ(workers.submit(latch.work(), QueueBound::Exempt), Admission::Accepted);

    latch.open();
    // Nine is 3 running, 5 waiting and 1 exempt; the two refused jobs never run.
    latch.waitFinished(9);
    EXPECT_EQ(latch.peak(), 3);
    // Room again once the queue has drained.
    EXPECT_EQ(workers.submit([]() {}), Admission::Accepted);
    // The jobs use the latch, which is destroyed before workers, so the threads must be done with
    // it before the scope ends.
    workers.joinAll();
}

TEST(Workers, AStopDropsWhatWaitsLetsWhatRunsFinishAndRefusesLaterWork) {
    Workers workers({1, 10});
    Latch latch;
    ASSERT_EQ(workers.submit(latch.work()), Admission::Accepted);
    // With the only thread held, the next job has to wait in the queue, where the stop can drop
    // it.
    latch.waitRunning(1);
    bool droppedRan = false;
    ASSERT_EQ(workers.submit([&]() { droppedRan = true; }), Admission::Accepted);
    EXPECT_FALSE(workers.idle());

    workers.requestStop();
    EXPECT_TRUE(workers.stopRequested());
    EXPECT_EQ(workers.submit([]() {}), Admission::Stopping);
    EXPECT_EQ(workers.submit([]() {}, QueueBound::Exempt), Admission::Stopping);
    // The running job ends only once the latch opens, so joining first would wait forever.
    latch.open();
    workers.joinAll();
    EXPECT_EQ(latch.finished(), 1);
    EXPECT_FALSE(droppedRan);
    EXPECT_TRUE(workers.idle());
}

}  // namespace
