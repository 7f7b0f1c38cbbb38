/*
 * Sends one JSON POST and turns what comes back into a Status. requestJSON builds the request,
 * performRequest feeds the answer to an AnswerReader, and the outcome is judged in order:
 * transport failure, status outside 200..299, then decoding by the target. The answer is gathered
 * in memory, and passing the size limit is not an error of its own.
 */
#include "core/service/service_request.h"

#include <algorithm>

#include "core/common/json_record.h"
#include "core/common/text.h"
#include "core/service/http_transport.h"

namespace fp {
namespace {

// Keeps the answer up to kMaxServiceResponseBytes.
class AnswerReader : public ResponseReader {
  public:
    bool begin(long status, std::int64_t) override {
        this->status = status;
        return true;
    }
    bool body(const char* data, std::size_t length) override {
        // Cannot wrap below zero, since text never grows past the limit. With 100 bytes of room, a
        // piece of 100 is kept whole and reading goes on; a piece of 101 loses its last byte and
        // sets capped.
        const std::size_t room = kMaxServiceResponseBytes - text.size();
        text.append(data, std::min(length, room));
        capped = length > room;
        return !capped;  // the rest of the answer is never read
    }

    long status = 0;
    std::string text;
    bool capped = false;
};

// The error message of a failure answer.
std::string failureMessage(long status, const std::string& body) {
    std::string text = trimSpace(body);
    std::string error;
    std::string message;
    // An answer that does not decode keeps its trimmed text as the message, which suits plain-text
    // errors.
    if (decodeJsonRecord(body, {{"error", &error}, {"message", &message}})) {
        if (!trimSpace(error).empty()) {
            text = trimSpace(error);
        } else if (!trimSpace(message).empty()) {
            text = trimSpace(message);
        }
    }
    if (text.empty()) text = "服务返回状态码 " + std::to_string(status);
    return text;
}

}  // namespace

Status requestJSON(const HttpClient& client, const std::string& serverURL, const std::string& path,
                   const nlohmann::ordered_json& requestBody,
                   const ResponseTarget* responseTarget) {
    HttpRequest request;
    request.url = serverURL;
    while (!request.url.empty() && request.url.back() == '/') request.url.pop_back();
    request.url += path;
    try {
        request.jsonBody = requestBody.dump();
    } catch (const nlohmann::ordered_json::exception& e) {
        return wrapError("序列化请求失败", e.what());
    }
    request.timeout = client.timeout;

    AnswerReader answer;
    // Stopping at the limit also comes back as a failure, but a wanted one: the status and the
    // text kept so far are still judged below.
    if (auto failed = performRequest(request, answer); failed && !answer.capped) {
        switch (failed->stage) {
            case TransferStage::Build:
                return wrapError("创建请求失败", failed->text);
            case TransferStage::Receive:
                return wrapError("读取响应失败", failed->text);
            default:
                return wrapError("网络请求失败", failed->text);
        }
    }
    if (answer.status < 200 || answer.status > 299) {
        return Error{failureMessage(answer.status, answer.text)};
    }
    if (!responseTarget || trimSpace(answer.text).empty()) return ok();
    if (auto decoded = (*responseTarget)(answer.text); !decoded) {
        return wrapError("解析响应失败", decoded.error());
    }
    return ok();
}

}  // namespace fp
