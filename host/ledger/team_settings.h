#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "core/common/result.h"
#include "ledger/pg_connection.h"

namespace fp::ledger {

// The key of the team ledger's settings in preferences.json.
inline constexpr char kTeamLedgerKey[] = "teamLedger";

// {"host", "port", "database", "user", "sslmode"} to settings: nothing for a missing value or
// one without a host (no team ledger); a clear error for a value that cannot work. Keys match
// without regard to case; the port may be a number or a text of digits.
Result<std::optional<ServerSettings>> teamSettingsFrom(const nlohmann::ordered_json& value);
nlohmann::ordered_json teamSettingsJson(const ServerSettings& settings);

}  // namespace fp::ledger
