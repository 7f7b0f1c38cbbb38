#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/client_config.h"
#include "core/http_client.h"
#include "core/result.h"
#include "core/types.h"

namespace fp {

// The update check's answer as the service sends it, its texts trimmed.
Status decodeUpdateCheckResult(std::string_view body, UpdateCheckResult& result);

// The host's service client and the owner of the program's local files and of the remembered
// update offer. One instance lives for the whole process; all methods are safe to call from any
// thread.
class APIClient {
  public:
    APIClient(ClientConfig cfg, HttpClient client);

    const ClientConfig& config() const { return cfg; }

    // Local files in the program folder (user configuration directory / ConfigDir).
    Result<std::string> windowLayoutPath() const;
    Result<WindowLayout> LoadWindowLayout() const;
    Status SaveWindowLayout(const WindowLayout& layout) const;

    Result<std::string> AuthStatePath() const;
    Result<AuthState> loadOrCreateAuthState() const;
    Status saveAuthState(const AuthState& state) const;

    // Vendor service.
    Result<UpdateCheckResult> CheckAppUpdate(const std::string& deviceId,
                                             const std::string& platform,
                                             const std::string& arch) const;
    void RememberPendingUpdate(const UpdateCheckResult& result);
    Result<UpdateInfo> GetPendingUpdateByURL(const std::string& downloadUrl) const;
    Status SubmitWish(const std::string& deviceId, const std::string& wish,
                      const std::string& phone) const;
    std::unique_ptr<APIClient> WithHTTPClient(HttpClient httpClient) const;

  private:
    ClientConfig cfg;
    HttpClient client;
    mutable std::mutex pendingUpdateMu;
    std::shared_ptr<const UpdateInfo> pendingUpdate;
};

}  // namespace fp
