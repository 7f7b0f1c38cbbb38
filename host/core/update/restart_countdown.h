#pragma once

#include <functional>

#include "core/update/update_host.h"

namespace fp {

// Waits one second between the countdown's events; tests pass a quicker one.
using CountdownTick = std::function<void()>;
// Ends early once stopRequested (when given) turns true.
CountdownTick oneSecondTick(std::function<bool()> stopRequested = {});

// The countdown after the installer has started: "app:update:progress" (phase "complete",
// 98 %) for 3, 2 and 1 seconds with a tick after each, then 100 % "正在重启应用", then
// host.quit(). Runs on the calling thread.
void runRestartCountdown(const UpdateHost& host, const CountdownTick& tick);

// Runs the countdown in the background (host.runInBackground, else a detached thread of its
// own) and returns at once. The thread keeps copies of the host's functions, so they must stay
// callable until quit has been called.
void startRestartCountdown(const UpdateHost& host, CountdownTick tick);

}  // namespace fp
