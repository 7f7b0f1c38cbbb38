#include "core/update/restart_countdown.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "core/update/update_events.h"

namespace fp {

CountdownTick oneSecondTick(std::function<bool()> stopRequested) {
    if (!stopRequested) return [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    // In steps, so a program that is ending does not wait out the second.
    return [stopRequested = std::move(stopRequested)] {
        for (int step = 0; step < 20 && !stopRequested(); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
}

void runRestartCountdown(const UpdateHost& host, const CountdownTick& tick) {
    for (int seconds = 3; seconds >= 1; --seconds) {
        emitUpdateProgress(host, "complete", 98,
                           "安装程序已启动，应用将在 " + std::to_string(seconds) + " 秒后自动重启");
        tick();
    }
    emitUpdateProgress(host, "complete", 100, "正在重启应用");
    if (host.quit) host.quit();
}

void startRestartCountdown(const UpdateHost& host, CountdownTick tick) {
    if (host.runInBackground) {
        host.runInBackground([host, tick = std::move(tick)] { runRestartCountdown(host, tick); });
        return;
    }
    try {
        std::thread([host, tick = std::move(tick)] { runRestartCountdown(host, tick); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the installer is already waiting for this process, so the
        // restart must still happen; count down here instead.
        runRestartCountdown(host, oneSecondTick());
    }
}

}  // namespace fp
