/*
 * Performs one blocking HTTP request over libcurl, with an optional JSON body, deadline and cancel
 * flag, and reports it as a Status. requestJSONWithContext checks its input first, then sets up an
 * easy handle whose callbacks share one Transfer: onHeader tracks whether the final response has
 * been reached, onBody gathers its text up to the limit, and onProgress watches the cancel flag.
 * Afterwards the curl code and the Transfer together choose the error prefix, and a 2xx text goes
 * to the target. Each call has its own handle and buffers.
 */
#include "core/service_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/json_record.h"
#include "core/text.h"

namespace fp {
namespace {

void initCurlOnce() {
    // call_once makes threads that arrive together wait until the set-up has finished, so none
    // goes on with libcurl half initialised.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owners of libcurl's handles.
class CurlEasy {
  public:
    // May be null when libcurl cannot create a handle; callers test get() before use.
    CurlEasy() : handle_(curl_easy_init()) {}
    ~CurlEasy() {
        if (handle_) curl_easy_cleanup(handle_);
    }
    // A copy would clean up the same handle twice.
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
    CURL* get() const { return handle_; }

  private:
    CURL* handle_;
};

class CurlUrl {
  public:
    CurlUrl() : handle_(curl_url()) {}
    ~CurlUrl() {
        if (handle_) curl_url_cleanup(handle_);
    }
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    CURLU* get() const { return handle_; }

  private:
    CURLU* handle_;
};

class CurlHeaders {
  public:
    CurlHeaders() = default;
    ~CurlHeaders() { curl_slist_free_all(list_); }
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;
    bool append(const char* line) {
        // On failure curl_slist_append returns null and leaves the old list intact, so list_ is
        // replaced only on success; assigning at once would lose the lines already added.
        curl_slist* next = curl_slist_append(list_, line);
        if (!next) return false;
        list_ = next;
        return true;
    }
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
    // Lets onHeader ask for the status of the response being read.
    CURL* curl = nullptr;
    std::string body;
    bool capped = false;       // reading stopped at kMaxServiceResponseBytes on purpose
    bool inBody = false;       // the final response's headers are complete
    bool sawLocation = false;  // the current header block names a redirect target
    // Borrowed from the caller's context for the length of the call; null when it cannot be
    // cancelled.
    const std::atomic<bool>* cancelled = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const size_t room = kMaxServiceResponseBytes - t->body.size();
    // An answer that exactly fills the limit is not capped: n equals room and is accepted. One
    // byte more makes libcurl see a short count and end with CURLE_WRITE_ERROR.
    if (n > room) {
        t->body.append(data, room);
        t->capped = true;
        return 0;  // ends the transfer; the rest of the answer is never read
    }
    t->body.append(data, n);
    return n;
}

// libcurl calls this for each header line of each response, interim answers and followed redirects
// included. A 302 with a Location, then a 200, leaves inBody false after the first block and true
// after the second.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // A status line opens a new header block, so what the previous response set no longer counts.
    if (line.rfind("HTTP/", 0) == 0) {
        t->inBody = false;
        t->sawLocation = false;
    } else if (line.size() >= 9 && asciiLower(line.substr(0, 9)) == "location:") {
        t->sawLocation = true;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        const bool interim = status < 200;
        const bool redirect = status >= 300 && status < 400 && t->sawLocation;
        t->inBody = !interim && !redirect;
    }
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    // A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    return t->cancelled && t->cancelled->load() ? 1 : 0;
}

// The environment's no-proxy list with the loopback names added.
std::string noProxyList() {
    std::string list;
    // The first non-empty variable wins, the lower-case name before the upper-case one; the two
    // lists are not merged.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value && *value) {
            list = value;
            break;
        }
    }
    // libcurl takes "*" as "every host" only when it stands alone, so adding names would undo it.
    if (list == "*") return list;
    if (!list.empty()) list += ",";
    return list + "localhost,127.0.0.1,::1";
}

// RFC 9110 token characters.
bool isValidMethod(const std::string& method) {
    if (method.empty()) return false;
    return std::all_of(method.begin(), method.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// The error message of a failure answer.
std::string failureMessage(long status, const std::string& body) {
    std::string text = trimSpace(body);
    std::string error;
    std::string message;
    // In order of preference: a non-blank error, a non-blank message, the trimmed body, the status
    // code. An error of only spaces therefore gives way to the message.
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

// requestBody and responseTarget may be null: no body is sent, or a 2xx answer is not decoded.
Status requestJSONWithContext(const HttpClient& client, const std::string& serverURL,
                              const RequestContext& context, const std::string& method,
                              const std::string& path, const nlohmann::ordered_json* requestBody,
                              const ResponseTarget* responseTarget) {
    std::string base = serverURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string url = base + path;

    // Must outlive the transfer: CURLOPT_POSTFIELDS keeps the pointer and does not copy the bytes.
    std::string payload;
    if (requestBody) {
        try {
            payload = requestBody->dump();
        } catch (const nlohmann::ordered_json::exception& e) {
            return wrapError("序列化请求失败", e.what());
        }
    }

    if (!isValidMethod(method)) {
        return wrapError("创建请求失败", "invalid method \"" + method + "\"");
    }
    CurlUrl parsed;
    if (!parsed.get()) return wrapError("创建请求失败", "out of memory");
    // With no flags set, the parser refuses a URL without a scheme instead of guessing one.
    if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0)) {
        return wrapError("创建请求失败", curl_url_strerror(rc) + (": \"" + url + "\""));
    }
    char* scheme = nullptr;
    std::string schemeText;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        schemeText = asciiLower(scheme);
        // libcurl allocated the text, so it is copied first and then released with curl_free.
        curl_free(scheme);
    }

    // The shorter limit wins, and 0 means none: a client limit of 30000 ms with 5000 ms left to
    // the deadline gives 5000, and so does a client limit of 0.
    long timeoutMs = static_cast<long>(client.timeout.count());
    if (context.deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *context.deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds to 0, which libcurl would take as no limit at all,
        // so it counts as expired.
        if (left.count() <= 0) return wrapError("网络请求失败", "context deadline exceeded");
        timeoutMs = timeoutMs > 0 ? std::min<long>(timeoutMs, static_cast<long>(left.count()))
                                  : static_cast<long>(left.count());
    }
    // Spares the connection when the flag is already set; later changes are seen by onProgress.
    if (context.cancelled && context.cancelled->load()) {
        return wrapError("网络请求失败", "context canceled");
    }

    initCurlOnce();
    // Declared after parsed and payload, so it is destroyed before the URL handle and the body it
    // points to.
    CurlEasy easy;
    CurlHeaders headers;
    if (!easy.get()) return wrapError("创建请求失败", "cannot create a transfer handle");
    CURL* curl = easy.get();
    Transfer transfer;
    transfer.curl = curl;
    transfer.cancelled = context.cancelled.get();
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_CURLU, parsed.get());
    // Keeps libcurl from using signals for time-outs, which would affect the whole multi-threaded
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // The device identifier travels in every body: never let a redirect drop TLS.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     schemeText == "https" ? "https" : "http,https");
    // Proxies from the environment apply, but never to loopback (a local service stays local).
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxyList().c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (timeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (transfer.cancelled) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        // Progress calls are off by default; without this onProgress would never run.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    bool headersOk = true;
    if (requestBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.data());
        // POSTFIELDS alone would send a POST; this changes the verb and keeps the body.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        // The bare "Expect:" removes the header libcurl may add for larger bodies, and with it the
        // wait for a 100 answer.
        headersOk = headers.append("Content-Type: application/json") && headers.append("Expect:");
    } else if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Tells libcurl that no body follows the headers, so it does not wait for the announced
        // length.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        // An empty body (Content-Length: 0) without the form type curl would add for it.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        headersOk = headers.append("Content-Type:");
    }
    if (!headersOk) return wrapError("创建请求失败", "out of memory");
    if (headers.get()) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl_easy_perform(curl);
    // Both conditions are needed: the stop at the limit is deliberate, and the text kept so far is
    // still judged by its status below.
    const bool stoppedAtCap = rc == CURLE_WRITE_ERROR && transfer.capped;
    if (rc != CURLE_OK && !stoppedAtCap) {
        // The buffer holds the more detailed text when libcurl wrote one; otherwise the code's
        // general description serves.
        std::string why = errorText[0] ? errorText : curl_easy_strerror(rc);
        if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.cancelled) why = "context canceled";
        switch (rc) {
            case CURLE_URL_MALFORMAT:
                return wrapError("创建请求失败", why);
            default:
                // A time-out before the final headers are complete is a network failure; the same
                // time-out after them is a failed read.
                return wrapError(transfer.inBody ? "读取响应失败" : "网络请求失败", why);
        }
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return Error{failureMessage(status, transfer.body)};
    if (!responseTarget || trimSpace(transfer.body).empty()) return ok();
    if (auto decoded = (*responseTarget)(transfer.body); !decoded) {
        return wrapError("解析响应失败", decoded.error());
    }
    return ok();
}

}  // namespace fp
