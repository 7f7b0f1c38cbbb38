#include "shell/dialog_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

using fp::shell::DialogGate;
using fp::shell::kDialogAlreadyOpen;

namespace {

TEST(DialogGate, LetsOneDialogInAtATimeAndNoneOnceStopping) {
    std::atomic<bool> stopping{false};
    DialogGate gate([&]() { return stopping.load(); });
    {
        auto first = gate.enter();
        ASSERT_TRUE(first);
        auto second = gate.enter();
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), kDialogAlreadyOpen);
    }
    EXPECT_TRUE(gate.enter()) << "the pass is given back when its holder goes";
    stopping = true;
    auto late = gate.enter();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "程序正在退出");
}

// An open dialog that stays open until the test closes it.
class HeldDialogs : public fp::Dialogs {
  public:
    fp::Result<std::vector<std::string>> openFiles(const fp::OpenFilesRequest&) override {
        hold();
        return std::vector<std::string>{"/picked.pdf"};
    }
    fp::Result<std::string> saveFile(const fp::SaveFileRequest&) override {
        hold();
        return std::string("/saved.pdf");
    }
    void waitOpen() {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [this]() { return open_ > 0; });
    }
    void closeAll() {
        std::lock_guard<std::mutex> lock(mu_);
        closed_ = true;
        changed_.notify_all();
    }
    int opened() {
        std::lock_guard<std::mutex> lock(mu_);
        return open_;
    }

  private:
    // Only the first dialog stays open: one stacked on it returns at once, so a gate that lets
    // it through fails the test instead of hanging it.
    void hold() {
        std::unique_lock<std::mutex> lock(mu_);
        const bool first = ++open_ == 1;
        changed_.notify_all();
        if (first) changed_.wait(lock, [this]() { return closed_; });
    }
    std::mutex mu_;
    std::condition_variable changed_;
    int open_ = 0;
    bool closed_ = false;
};

TEST(OneDialogAtATime, RequestsWhileADialogIsOpenAreAnsweredAtOnceWithTheGateText) {
    HeldDialogs held;
    DialogGate gate;
    fp::shell::OneDialogAtATime dialogs(held, gate);
    auto first = std::async(std::launch::async, [&]() { return dialogs.saveFile({}); });
    held.waitOpen();

    // A page calling dialogs in a loop: every one is refused, none stacks up.
    for (int i = 0; i < 50; ++i) {
        auto open = dialogs.openFiles({});
        ASSERT_FALSE(open);
        EXPECT_EQ(open.error(), kDialogAlreadyOpen);
        auto save = dialogs.saveFile({});
        ASSERT_FALSE(save);
        EXPECT_EQ(save.error(), kDialogAlreadyOpen);
    }
    EXPECT_EQ(held.opened(), 1);

    held.closeAll();
    EXPECT_EQ(first.get().value(), "/saved.pdf");
    auto next = dialogs.openFiles({});
    ASSERT_TRUE(next);
    EXPECT_EQ(next.value(), std::vector<std::string>{"/picked.pdf"});
}

}  // namespace
