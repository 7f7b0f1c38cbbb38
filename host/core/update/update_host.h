#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/result.h"

namespace fp {

class ServiceClient;
class InstallerLauncher;

// What the update installation needs of the running program. Every function may be called from
// a worker thread (emitEvent, quit and stopRequested also from the restart countdown's thread).
struct UpdateHost {
    // Sends an event to the page. (Not named "emit": Qt defines that as a macro.)
    std::function<void(const std::string& eventName, const nlohmann::ordered_json& payload)>
        emitEvent;
    // Quits through the shell so the window layout is saved.
    std::function<void()> quit;
    // The running program's absolute path.
    std::function<fp::Result<std::string>()> executablePath;
    std::function<std::int64_t()> processId;
    // Starts the installer script (makePlatformInstallerLauncher() in the program).
    std::shared_ptr<InstallerLauncher> launcher;
    // True once the program is ending (its window closed): a running download gives up and
    // removes its folder, no installer is started and the countdown stops waiting. Empty: never.
    std::function<bool()> stopRequested;
    // Runs the restart countdown on a thread the program waits for before it ends (once it is
    // ending, the work may be dropped). Empty: a detached thread of its own.
    std::function<void(std::function<void()>)> runInBackground;
};

// The error of work given up because the program is ending.
inline constexpr const char* kProgramEndingMessage = "程序正在退出";

// Whether host.stopRequested says the program is ending.
inline bool stopRequested(const UpdateHost& host) {
    return host.stopRequested && host.stopRequested();
}

// StartAppUpdate: installs the update remembered by the last update check when downloadUrl
// (trimmed) is its URL. Blocks while the package is downloaded and verified and the installer
// is started, sending "app:update:progress" events; on success sends "app:update:completed" and
// returns while the restart countdown runs in the background and ends in host.quit().
// Once the first progress event was sent, a failure also sends one "app:update:failed" event
// carrying the returned message.
fp::Status startAppUpdate(fp::ServiceClient& client, const UpdateHost& host,
                          const std::string& downloadUrl);

}  // namespace fp
