#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/common/result.h"
#include "core/update/update_host.h"

namespace fp {

// The largest package accepted, declared or received (512 MiB; exactly this size is fine).
inline constexpr std::int64_t kMaxUpdatePackageBytes = 536870912;
// The most bytes handed over by one read of the body.
inline constexpr long kUpdateReadChunkBytes = 262144;

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct DownloadSettings {
    // Where the update's temporary folder is made; empty: the system's temporary directory.
    std::string tempRoot;
    // Limit for the whole download, from the request to the end of the body.
    std::chrono::milliseconds timeout = std::chrono::minutes(30);
    // A transfer slower than this many bytes a second for this long has stalled and fails with
    // the download's own error, so the page can offer the update again without waiting out the
    // whole time limit.
    long lowSpeedBytesPerSecond = 1024;
    std::chrono::seconds lowSpeedTime = std::chrono::seconds(30);
    // Time source of the progress throttling; empty: the steady clock.
    SteadyClock now;
};

// A verified package: its closed file inside the update's own temporary folder.
struct DownloadedPackage {
    std::string tempDir;
    std::string packagePath;
};

// The package's file name: the URL's last path element before any query, after trailing "/"
// and "\"; not percent-decoded. "update.exe" when there is none, or when it is "." or "..",
// holds a character that Windows forbids in names or PowerShell reads as a wildcard, or is a
// Windows device name.
std::string packageFileName(const std::string& url);

// trunc(70 × min(received / declared, 1)) + 5, at most 75; declared must be positive.
int downloadPercentage(std::int64_t received, std::int64_t declared);

// A byte count in mebibytes with one decimal ("%.1f"), independent of the locale.
std::string formatMebibytes(std::int64_t bytes);

// Turns the running total of received bytes into throttled download progress events: with a
// declared length only when the percentage rose and 300 ms have passed since the last event;
// without one (declared <= 0) at 45 % once a second. The first call always reports.
class DownloadProgress {
  public:
    using Send = std::function<void(int percentage, const std::string& message)>;
    DownloadProgress(std::int64_t declared, SteadyClock now, Send send);
    void update(std::int64_t received);

  private:
    std::int64_t declared_;
    SteadyClock now_;
    Send send_;
    int lastPercentage_ = -1;
    std::chrono::steady_clock::time_point lastEvent_;
};

// Downloads url (performRequest: http or https only, TLS verified) into a new
// "tovrel-auth-update-*" folder, streaming each chunk into the file and the SHA-256 digest, and
// compares the digest with expectedDigest (lower-case hexadecimal). Sends the download
// progress events and the 80 % event before the comparison. On failure nothing is left behind:
// the file is closed and the folder removed.
Result<DownloadedPackage> downloadWindowsUpdatePackage(const UpdateHost& host,
                                                       const std::string& url,
                                                       const std::string& expectedDigest,
                                                       const DownloadSettings& settings = {});

}  // namespace fp
