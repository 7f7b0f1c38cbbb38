/*
 * Carries out the page's update check and wish form by joining the locally stored state with the
 * service client. Both operations load or create that state first, because its DeviceID goes with
 * each request.
 */
#include "core/service/app_operations.h"

#include "core/common/text.h"
#include "core/state/auth_state.h"

namespace fp {

Result<UpdateCheckResult> checkAppUpdate(ServiceClient& client) {
    const std::string& configDir = client.config().ConfigDir;
    auto state = loadOrCreateAuthState(configDir);
    if (!state) return Error{state.error()};
    auto answer = client.checkForUpdate(state.value().DeviceID);
    if (!answer) return Error{answer.error()};
    const std::string& publishedAt = answer.value().PublishedAt;
    if (!publishedAt.empty()) {
        // Saved before the offer is remembered, so a failed save returns with the client's
        // remembered offer unchanged. A blank publishedAt skips the save and keeps the stored
        // value.
        auto saved = updateAuthState(configDir, state.value(),
                                     [&](AuthState& s) { s.LastSeenPublishedAt = publishedAt; });
        if (!saved) return wrapError("保存授权状态失败", saved.error());
    }
    client.rememberOffer(answer.value());
    return answer;
}

Status submitWish(ServiceClient& client, const std::string& wish, const std::string& phone) {
    const std::string feature = trimSpace(wish);
    // Counts characters, not bytes: ten Chinese characters take 30 bytes in UTF-8 and just pass.
    if (countCodePoints(feature) < 10) return Error{"期望功能至少需要10个字"};
    auto state = loadOrCreateAuthState(client.config().ConfigDir);
    if (!state) return wrapError("读取设备信息失败", state.error());
    return client.sendWish(state.value().DeviceID, feature, trimSpace(phone));
}

nlohmann::ordered_json toJson(const UpdateCheckResult& r) {
    return nlohmann::ordered_json{
        {"hasUpdate", r.HasUpdate},     {"latestVersion", r.LatestVersion},
        {"forceUpdate", r.ForceUpdate}, {"changelog", r.Changelog},
        {"downloadUrl", r.DownloadURL}, {"sha256", r.SHA256},
        {"publishedAt", r.PublishedAt}, {"message", r.Message}};
}

}  // namespace fp
