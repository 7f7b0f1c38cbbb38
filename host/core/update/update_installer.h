#pragma once

#include <string>

#include "core/common/result.h"
#include "core/update/restart_countdown.h"
#include "core/update/update_download.h"
#include "core/update/update_host.h"

namespace fp {

class ServiceClient;

// Settings of one installation; the defaults are the program's.
struct UpdateOptions {
    DownloadSettings download;
    // The wait between the countdown's events; empty: one second.
    CountdownTick countdownTick;
};

// startAppUpdate with explicit settings.
Status startAppUpdate(ServiceClient& client, const UpdateHost& host, const std::string& downloadUrl,
                      const UpdateOptions& options);

// Event 1, the download and verification, event 4 and the installer's start. On a failure of
// the start the update's folder is removed. Sends no failed event (startAppUpdate does).
Status installWindowsUpdate(const UpdateHost& host, const std::string& downloadUrl,
                            const std::string& expectedDigest, const UpdateOptions& options = {});

// Hands the verified package to the installer: it waits for this process to end, puts the
// package in place of the running executable (the old one kept aside), starts it in its folder
// and appends the outcome to "update.log" in tempDir; a version that does not start is replaced
// by the old one again, which is started instead. Returns once the installer runs.
Status launchWindowsUpdateScript(const UpdateHost& host, const std::string& tempDir,
                                 const std::string& packagePath);

}  // namespace fp
