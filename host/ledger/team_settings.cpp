#include "ledger/team_settings.h"

#include <set>

#include "core/common/text.h"

namespace fp::ledger {

Result<std::optional<ServerSettings>> teamSettingsFrom(const nlohmann::ordered_json& value) {
    if (value.is_null()) return std::optional<ServerSettings>();
    if (!value.is_object()) return Error{"团队台账设置格式不正确"};
    ServerSettings s;
    std::string port;
    for (const auto& [key, item] : value.items()) {
        const std::string name = asciiLower(key);
        std::string text;
        if (item.is_string()) {
            text = trimSpace(item.get<std::string>());
        } else if (item.is_number_unsigned()) {
            text = std::to_string(item.get<std::uint64_t>());
        } else if (!item.is_null()) {
            return Error{"团队台账设置的 " + key + " 格式不正确"};
        }
        if (name == "host") s.host = text;
        if (name == "port") port = text;
        if (name == "database") s.database = text;
        if (name == "user") s.user = text;
        if (name == "sslmode" && !text.empty()) s.sslmode = text;
    }
    if (s.host.empty()) return std::optional<ServerSettings>();
    if (!port.empty()) {
        const bool digits =
            port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
        const int number = digits ? std::stoi(port) : 0;
        if (number < 1 || number > 65535) return Error{"团队台账服务器的端口应为 1 到 65535"};
        s.port = number;
    }
    if (s.database.empty()) return Error{"请填写团队台账的数据库名"};
    if (s.user.empty()) return Error{"请填写团队台账的用户名"};
    static const std::set<std::string> modes = {"disable", "allow",     "prefer",
                                                "require", "verify-ca", "verify-full"};
    if (!modes.count(s.sslmode)) {
        return Error{
            "团队台账的 sslmode 应为 disable、allow、prefer、require、verify-ca 或 "
            "verify-full 之一"};
    }
    return std::optional<ServerSettings>(s);
}

nlohmann::ordered_json teamSettingsJson(const ServerSettings& s) {
    return {{"host", s.host},
            {"port", s.port},
            {"database", s.database},
            {"user", s.user},
            {"sslmode", s.sslmode}};
}

}  // namespace fp::ledger
