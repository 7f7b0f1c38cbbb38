#include "core/api_client.h"

#include <utility>

namespace fp {

APIClient::APIClient(ClientConfig cfg, HttpClient client)
    : cfg(std::move(cfg)), client(std::move(client)) {}

// Service operations below are placeholders until the service client lands.
Result<UpdateCheckResult> APIClient::CheckAppUpdate(const std::string&, const std::string&,
                                                    const std::string&) const {
    return Error{"not available"};
}
void APIClient::RememberPendingUpdate(const UpdateCheckResult&) {}
Result<UpdateInfo> APIClient::GetPendingUpdateByURL(const std::string&) const {
    return Error{"not available"};
}
Status APIClient::SubmitWish(const std::string&, const std::string&, const std::string&) const {
    return Error{"not available"};
}
std::unique_ptr<APIClient> APIClient::WithHTTPClient(HttpClient httpClient) const {
    return std::make_unique<APIClient>(cfg, std::move(httpClient));
}
Result<std::string> APIClient::AuthStatePath() const {
    return Error{"not available"};
}
Result<AuthState> APIClient::loadOrCreateAuthState() const {
    return Error{"not available"};
}
Status APIClient::saveAuthState(const AuthState&) const {
    return Error{"not available"};
}
}  // namespace fp
