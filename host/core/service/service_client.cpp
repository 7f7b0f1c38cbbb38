/*
 * Talks to the vendor service and keeps the update it last offered. Both requests are built here
 * as JSON and sent by requestJSON, which blocks until the outcome is known; checkForUpdate passes
 * it a target that fills the result through decodeUpdateCheckResult. Checking does not store the
 * offer: the caller hands the answer to rememberOffer, and offerFor finds it from then on. The
 * offer is the one member that changes after construction, and offerMu guards it.
 */
#include "core/service/service_client.h"

#include <utility>

#include "core/common/json_record.h"
#include "core/common/text.h"
#include "core/service/build_target.h"
#include "core/service/service_request.h"

namespace fp {
namespace {

const char kUpdateCheckPath[] = "/api/v1/client/update/check";
const char kWishPath[] = "/api/v1/wish/submit";

}  // namespace

Status decodeUpdateCheckResult(std::string_view body, UpdateCheckResult& r) {
    auto decoded = decodeJsonRecord(body, {{"hasUpdate", &r.HasUpdate},
                                           {"latestVersion", &r.LatestVersion},
                                           {"forceUpdate", &r.ForceUpdate},
                                           {"changelog", &r.Changelog},
                                           {"downloadUrl", &r.DownloadURL},
                                           {"sha256", &r.SHA256},
                                           {"publishedAt", &r.PublishedAt},
                                           {"message", &r.Message}});
    if (!decoded) return decoded;
    // Reached only when decoding succeeded. offerFor compares URLs exactly, so stray white space
    // has to go before the URL is handed on.
    for (std::string* text :
         {&r.LatestVersion, &r.Changelog, &r.DownloadURL, &r.SHA256, &r.PublishedAt, &r.Message}) {
        *text = trimSpace(*text);
    }
    return decoded;
}

ServiceClient::ServiceClient(ClientConfig cfg, HttpClient http)
    : cfg(std::move(cfg)), http(std::move(http)) {}

Result<UpdateCheckResult> ServiceClient::checkForUpdate(const std::string& deviceId) const {
    // lastSeenPublishedAt goes out empty: the stored value is a record for the user's machine,
    // not something the service needs, and the service accepts the empty text.
    const nlohmann::ordered_json request{{"deviceId", deviceId},
                                         {"productCode", cfg.ProductCode},
                                         {"currentVersion", cfg.CurrentVersion},
                                         {"lastSeenPublishedAt", ""},
                                         {"platform", buildPlatform()},
                                         {"arch", buildArchitecture()},
                                         {"channel", "stable"}};
    // Filled by the lambda while requestJSON runs. A blank 2xx answer never reaches the lambda,
    // and the result then goes back as constructed.
    UpdateCheckResult result;
    const ResponseTarget target = [&result](const std::string& body) {
        return decodeUpdateCheckResult(body, result);
    };
    auto sent = requestJSON(http, cfg.ServerURL, kUpdateCheckPath, request, &target);
    if (!sent) return Error{sent.error()};
    return result;
}

Status ServiceClient::sendWish(const std::string& deviceId, const std::string& feature,
                               const std::string& phone) const {
    nlohmann::ordered_json request{
        {"deviceId", deviceId}, {"productCode", cfg.ProductCode}, {"feature", feature}};
    // The key is absent rather than empty. With no target below, any 2xx answer counts as success,
    // whatever its text.
    if (!phone.empty()) request["phone"] = phone;
    return requestJSON(http, cfg.ServerURL, kWishPath, request, nullptr);
}

void ServiceClient::rememberOffer(const UpdateCheckResult& answer) {
    // Built before the lock is taken, so the mutex is held just for the pointer assignment. It
    // stays null without an update, which clears the old offer.
    std::shared_ptr<const UpdateInfo> next;
    if (answer.HasUpdate) {
        next = std::make_shared<const UpdateInfo>(
            UpdateInfo{answer.DownloadURL, asciiLower(answer.SHA256), answer.LatestVersion});
    }
    std::lock_guard<std::mutex> lock(offerMu);
    offer = std::move(next);
}

Result<UpdateInfo> ServiceClient::offerFor(const std::string& downloadUrl) const {
    std::lock_guard<std::mutex> lock(offerMu);
    if (!offer) return Error{"更新信息已过期，请重新检查更新"};
    if (offer->DownloadURL != downloadUrl) return Error{"更新信息已变更，请重新检查更新"};
    // A copy made while the lock is still held, so a later rememberOffer cannot change what the
    // caller got.
    return *offer;
}

}  // namespace fp
