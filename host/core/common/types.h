#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fp {

// One invoice file accepted for reading: its own name and where it lies.
struct InvoiceFileData {
    std::string Name;
    std::string Path;
};

// The invoice files named by a drop or the open dialog, in order, and the names of files in
// dropped folders that could not be opened (left out, but reported to the user).
struct InvoiceListing {
    std::vector<InvoiceFileData> Files;
    std::vector<std::string> Skipped;
};

// The window's outer size (logical pixels) and top-left position (screen pixels).
struct WindowLayout {
    std::int64_t X = 0;
    std::int64_t Y = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

// This installation's identity and the newest release time the update check has seen.
struct AuthState {
    std::string DeviceID;
    std::string LastSeenPublishedAt;
};

// The update check's answer as the page sees it.
struct UpdateCheckResult {
    bool HasUpdate = false;
    std::string LatestVersion;
    bool ForceUpdate = false;
    std::string Changelog;
    std::string DownloadURL;
    std::string SHA256;
    std::string PublishedAt;
    std::string Message;
};

// The update offered by the last check: the only package the installer will download.
struct UpdateInfo {
    std::string DownloadURL;
    std::string SHA256;
    std::string Version;
};

}  // namespace fp
