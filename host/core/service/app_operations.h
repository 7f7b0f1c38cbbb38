#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/common/result.h"
#include "core/common/types.h"
#include "core/service/service_client.h"

namespace fp {

// The host side of the page's update check: loads (or creates) the local state, asks the
// service for a package for this build's platform and architecture, records a non-blank publishedAt
// in the state ("保存授权状态失败: %w" when that fails, leaving the remembered update alone) and
// remembers the offered update. Other failures are the loader's or the transport's texts,
// unchanged. Safe to call from any thread.
Result<UpdateCheckResult> checkAppUpdate(ServiceClient& client);

// The host side of the wish form: "期望功能至少需要10个字" for fewer than 10 characters after
// trimming (the local state is then not touched), "读取设备信息失败: %w" when the local state
// cannot be had, else the service's outcome. Safe to call from any thread.
Status submitWish(ServiceClient& client, const std::string& wish, const std::string& phone);

// The check's answer as the page receives it.
nlohmann::ordered_json toJson(const UpdateCheckResult& result);

}  // namespace fp
