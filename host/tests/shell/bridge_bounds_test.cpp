#include <gtest/gtest.h>

#include <QCoreApplication>
#include <condition_variable>
#include <map>
#include <mutex>

#include "shell/bridge.h"
#include "shell_test_support.h"

using fp::shell::Arguments;
using fp::shell::CallResult;
using fp::shell::Json;
using fp::shell::ParamType;

namespace {

// Calls that hold their worker until the test lets them go.
struct Holding {
    std::mutex mu;
    std::condition_variable changed;
    bool released = false;
    int running = 0;
    int peak = 0;

    CallResult hold() {
        std::unique_lock<std::mutex> lock(mu);
        peak = std::max(peak, ++running);
        changed.wait(lock, [this]() { return released; });
        --running;
        return std::optional<Json>(Json("held"));
    }
    void release() {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
        changed.notify_all();
    }
};

TEST(BridgeBounds, CallsShareABoundedPoolAndAFullQueueIsToldHonestly) {
    Holding holding;
    fp::shell::OperationRegistry registry;
    registry.add({"Hold", {}, [&](const Arguments&) { return holding.hold(); }});
    fp::shell::Workers workers;  // the program's own limits
    fp::shell::Bridge bridge(registry, workers);
    std::map<QString, int> outcomes;  // answer text → how many
    int settled = 0;
    QObject::connect(&bridge, &fp::shell::Bridge::callSettled,
                     [&](const QString&, bool ok, const QString& payload) {
                         ++settled;
                         ++outcomes[ok ? QStringLiteral("ok") : payload];
                     });

    const fp::shell::WorkersLimits limits;
    const int accepted = limits.threads + static_cast<int>(limits.maxWaiting);
    const int calls = accepted + 40;
    for (int i = 0; i < calls; ++i) bridge.call(QString::number(i), "Hold", "[]");
    EXPECT_EQ(settled, 40) << "refusals are answered at once";
    EXPECT_EQ(outcomes[QString::fromUtf8(fp::shell::kTooManyCalls)], 40);
    EXPECT_EQ(outcomes.count(QString::fromUtf8(fp::shell::kEnding)), 0u);

    holding.release();
    ASSERT_TRUE(waitUntil([&]() { return settled == calls; }, 60000));
    EXPECT_EQ(outcomes[QStringLiteral("ok")], accepted);
    EXPECT_LE(holding.peak, limits.threads);

    // Only a real stop is reported as the program ending.
    workers.requestStop();
    bridge.call("late", "Hold", "[]");
    EXPECT_EQ(outcomes[QString::fromUtf8(fp::shell::kEnding)], 1);
    workers.joinAll();
}

}  // namespace
