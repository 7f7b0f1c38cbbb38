#include "core/api_client.h"

namespace fp {

// Placeholders until the layout store lands.
Result<std::string> APIClient::windowLayoutPath() const {
    return Error{"not available"};
}
Result<WindowLayout> APIClient::LoadWindowLayout() const {
    return Error{"not available"};
}
Status APIClient::SaveWindowLayout(const WindowLayout&) const {
    return Error{"not available"};
}

}  // namespace fp
