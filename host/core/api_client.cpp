/*
 * Sends update checks and wishes to the service and remembers the latest update offer.
 * CheckAppUpdate only returns the decoded answer; a caller has to pass it to RememberPendingUpdate
 * before GetPendingUpdateByURL can give the offer back. The offer is an unchanging record behind a
 * shared pointer, replaced as a whole under pendingUpdateMu, and requests are sent without holding
 * that lock.
 */
#include "core/api_client.h"

#include <utility>

#include "core/json_record.h"
#include "core/service_request.h"
#include "core/text.h"

namespace fp {
namespace {

const char kUpdateCheckPath[] = "/api/v1/client/update/check";
const char kWishPath[] = "/api/v1/wish/submit";
const char kWishTooShort[] = "期望功能至少需要10个字";
constexpr std::size_t kMinWishCharacters = 10;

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
    // On failure the texts are left untrimmed and r may be partly filled, so the caller must not
    // use it.
    if (!decoded) return decoded;
    for (std::string* text :
         {&r.LatestVersion, &r.Changelog, &r.DownloadURL, &r.SHA256, &r.PublishedAt, &r.Message}) {
        *text = trimSpace(*text);
    }
    return decoded;
}

APIClient::APIClient(ClientConfig cfg, HttpClient client)
    : cfg(std::move(cfg)), client(std::move(client)) {}

Result<UpdateCheckResult> APIClient::CheckAppUpdate(const std::string& deviceId,
                                                    const std::string& platform,
                                                    const std::string& arch) const {
    // lastSeenPublishedAt goes out empty: the stored value is a record for the user's machine,
    // not something the service needs, and the service accepts the empty text.
    const nlohmann::ordered_json request{{"deviceId", deviceId},
                                         {"productCode", cfg.ProductCode},
                                         {"currentVersion", cfg.CurrentVersion},
                                         {"lastSeenPublishedAt", ""},
                                         {"platform", platform},
                                         {"arch", arch},
                                         {"channel", "stable"}};
    UpdateCheckResult result;
    // The target writes into the local result and is itself passed by pointer, so neither may be
    // used once this function has returned.
    const ResponseTarget target = [&result](const std::string& body) {
        return decodeUpdateCheckResult(body, result);
    };
    auto sent = requestJSON(client, cfg.ServerURL, kUpdateCheckPath, request, &target);
    if (!sent) return Error{sent.error()};
    return result;
}

void APIClient::RememberPendingUpdate(const UpdateCheckResult& result) {
    // Stays null when there is no update, which clears an earlier offer. It is built before the
    // lock is taken, so the lock covers just the swap.
    std::shared_ptr<const UpdateInfo> next;
    if (result.HasUpdate) {
        next = std::make_shared<const UpdateInfo>(UpdateInfo{trimSpace(result.DownloadURL),
                                                             asciiLower(trimSpace(result.SHA256)),
                                                             trimSpace(result.LatestVersion)});
    }
    std::lock_guard<std::mutex> lock(pendingUpdateMu);
    pendingUpdate = std::move(next);
}

Result<UpdateInfo> APIClient::GetPendingUpdateByURL(const std::string& downloadUrl) const {
    std::lock_guard<std::mutex> lock(pendingUpdateMu);
    if (!pendingUpdate) return Error{"更新信息已过期，请重新检查更新"};
    // Only the stored side is trimmed, so the argument must match exactly, without surrounding
    // spaces. The caller gets a copy, which a later check cannot change.
    if (trimSpace(pendingUpdate->DownloadURL) != downloadUrl) {
        return Error{"更新信息已变更，请重新检查更新"};
    }
    return *pendingUpdate;
}

Status APIClient::SubmitWish(const std::string& deviceId, const std::string& wish,
                             const std::string& phone) const {
    const std::string feature = trimSpace(wish);
    // Counts characters after trimming, not bytes: ten Chinese characters take 30 bytes in UTF-8
    // but count as 10, and padding with spaces does not help a short wish.
    if (countCodePoints(feature) < kMinWishCharacters) return Error{kWishTooShort};
    const std::string phoneText = trimSpace(phone);
    nlohmann::ordered_json request{
        {"deviceId", deviceId}, {"productCode", cfg.ProductCode}, {"feature", feature}};
    // A blank phone number is left out of the request instead of being sent as empty text.
    if (!phoneText.empty()) request["phone"] = phoneText;
    return requestJSON(client, cfg.ServerURL, kWishPath, request, nullptr);
}

// The mutex member makes the class uncopyable, so a new client is built from the configuration and
// given the current offer. Offers remembered later in one client do not reach the other.
std::unique_ptr<APIClient> APIClient::WithHTTPClient(HttpClient httpClient) const {
    auto copy = std::make_unique<APIClient>(cfg, std::move(httpClient));
    std::lock_guard<std::mutex> lock(pendingUpdateMu);
    copy->pendingUpdate = pendingUpdate;
    return copy;
}

}  // namespace fp
