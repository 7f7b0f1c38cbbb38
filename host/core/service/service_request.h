#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/result.h"
#include "core/service/http_client.h"

namespace fp {

// Service answers are read up to this many bytes; the rest is neither read nor reported.
inline constexpr std::size_t kMaxServiceResponseBytes = 2 * 1024 * 1024;

// Fills the caller's record from the text of a 2xx answer; its error is the decoder's text.
using ResponseTarget = std::function<Status(const std::string& body)>;

// One JSON request to the vendor service: POSTs requestBody to serverURL without its trailing
// "/" followed by path, and decodes a 2xx answer into responseTarget, when given (an empty or
// white-space answer leaves it untouched). Failures:
//   "序列化请求失败: %w"  the body cannot be serialised (invalid UTF-8 text)
//   "创建请求失败: %w"    malformed URL
//   "网络请求失败: %w"    no response (refused, resolution, TLS, time-out)
//   "读取响应失败: %w"    the response body broke off or timed out
//   "解析响应失败: %w"    a 2xx answer that the target cannot decode
//   for any status outside 200..299: the answer's `error`, else its `message`, else its trimmed
//   text, else "服务返回状态码 %d".
// Keeps no state; safe to call from several threads at once.
Status requestJSON(const HttpClient& client, const std::string& serverURL, const std::string& path,
                   const nlohmann::ordered_json& requestBody, const ResponseTarget* responseTarget);

}  // namespace fp
