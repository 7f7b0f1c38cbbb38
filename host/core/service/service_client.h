#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/common/types.h"
#include "core/service/client_config.h"
#include "core/service/http_client.h"

namespace fp {

// The update check's answer as the service sends it, its texts trimmed: the one place where the
// answer enters the program.
Status decodeUpdateCheckResult(std::string_view body, UpdateCheckResult& result);

// The vendor service's client and the keeper of the update offered by the last check. One
// instance lives for the whole process; all methods are safe to call from any thread.
class ServiceClient {
  public:
    ServiceClient(ClientConfig cfg, HttpClient http);

    const ClientConfig& config() const { return cfg; }

    // Asks for a package built for this system's platform and architecture: it would replace
    // the running program.
    Result<UpdateCheckResult> checkForUpdate(const std::string& deviceId) const;
    // Sends a wish already checked by submitWish; an empty phone is left out.
    Status sendWish(const std::string& deviceId, const std::string& feature,
                    const std::string& phone) const;

    // Remembers the offer of a decoded answer (its digest in lower case), or forgets the last
    // one when the answer offers none.
    void rememberOffer(const UpdateCheckResult& answer);
    // The remembered offer when its URL is exactly downloadUrl: "更新信息已过期，请重新检查更新"
    // when there is none, "更新信息已变更，请重新检查更新" when it names another URL.
    Result<UpdateInfo> offerFor(const std::string& downloadUrl) const;

  private:
    ClientConfig cfg;
    HttpClient http;
    mutable std::mutex offerMu;
    std::shared_ptr<const UpdateInfo> offer;
};

}  // namespace fp
