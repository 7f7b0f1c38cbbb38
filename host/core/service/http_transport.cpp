/*
 * Performs one blocking HTTP request with libcurl and streams the answer to a ResponseReader.
 * performRequest parses the URL, sets the options and runs the transfer; libcurl then calls back
 * into a Transfer, which gives the reader the final response's status and length once, followed by
 * body pieces. Either the reader or the request's stop function can end the transfer. The result
 * is empty on success, otherwise a failure marked with the stage it belongs to. Each call uses its
 * own handle, and only libcurl's global set-up is shared.
 */
#include "core/service/http_transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/common/text.h"

namespace fp {
namespace {

// One deleter for the three kinds of libcurl handle; the overload is chosen by pointer type, so
// each is released by its matching function.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
template <typename T>
using CurlOwner = std::unique_ptr<T, CurlDeleter>;

// Requests may start on several threads at once; call_once lets one of them do the global set-up
// while the others wait for it.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The environment's no-proxy list with the loopback names added: a local service stays local.
std::string noProxyList() {
    std::string list;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value && *value) {
            list = value;
            break;
        }
    }
    // A lone "*" already turns the proxy off for every host. libcurl recognises it only when it
    // stands alone, so appending names would destroy its meaning.
    if (list == "*") return list;
    if (!list.empty()) list += ",";
    return list + "localhost,127.0.0.1,::1";
}

// Unknown schemes are accepted at this point, so checkUrl passes them too; the protocol list in
// performRequest is what limits a transfer to http and https. Characters such as spaces are
// percent-encoded instead of refused.
Result<CurlOwner<CURLU>> parseUrl(const std::string& url) {
    CurlOwner<CURLU> parsed(curl_url());
    if (!parsed) return Error{"out of memory"};
    if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                            CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE)) {
        return Error{curl_url_strerror(code)};
    }
    return parsed;
}

// One transfer's state, reached from libcurl's callbacks through their user pointer.
class Transfer {
  public:
    // Keeps references only, so the reader and the request's stop function must outlive the
    // transfer. An empty stop function never stops it.
    Transfer(CURL* curl, ResponseReader& reader, const std::function<bool()>& stop)
        : curl_(curl), reader_(reader), stop_(stop) {}

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        return static_cast<Transfer*>(user)->header(std::string_view(data, size * count))
                   ? size * count
                   : 0;
    }
    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        // Returning fewer bytes than were offered makes libcurl abort. The flag records that the
        // abort was wanted, so performRequest can report Stopped instead of a network failure.
        if (!self->begin() || self->stopped() || !self->reader_.body(data, size * count)) {
            self->readerStopped_ = true;
            return 0;
        }
        return size * count;
    }
    // libcurl calls this also while no data arrives, which lets a stop take effect during
    // connecting or a stalled download. A non-zero result aborts.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(user)->stopped() ? 1 : 0;
    }

    // Hands the final response to the reader once; false when the reader refuses it.
    bool begin() {
        // Reached from the header block, from the first body piece and after the transfer; later
        // calls only repeat the first answer.
        if (begun_) return !readerStopped_;
        begun_ = true;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        // Stays -1 when the server declares no length, so the reader must not take it for a size.
        curl_off_t declared = -1;
        if (curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK) {
            declared = -1;
        }
        readerStopped_ = !reader_.begin(status, declared);
        return !readerStopped_;
    }

    bool begun() const { return begun_; }
    bool readerStopped() const { return readerStopped_; }
    bool stopped() const { return stop_ && stop_(); }

  private:
    // Header lines of every response arrive here, those of followed redirects and interim
    // responses included; the final one begins at the end of its header block.
    bool header(std::string_view line) {
        if (begun_) return true;  // trailers
        const std::string start = asciiLower(line.substr(0, 9));
        // A status line opens a new response, so a Location seen in an earlier one no longer
        // counts. For a 302 with Location followed by a 200, only the 200 reaches the reader; a
        // 304 without Location is final and does too.
        if (start.rfind("http/", 0) == 0) sawLocation_ = false;
        if (start == "location:") sawLocation_ = true;
        if (line != "\r\n" && line != "\n") return true;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        // libcurl follows every 3xx that names a Location and skips its body.
        if (status < 200 || (status >= 300 && status < 400 && sawLocation_)) return true;
        return begin();
    }

    CURL* curl_;
    ResponseReader& reader_;
    const std::function<bool()>& stop_;
    bool begun_ = false;
    bool readerStopped_ = false;
    bool sawLocation_ = false;
};

}  // namespace

Status checkUrl(const std::string& url) {
    auto parsed = parseUrl(url);
    if (!parsed) return Error{parsed.error()};
    return ok();
}

// The request must stay alive until this returns: libcurl reads the body from its memory without
// copying it.
std::optional<TransferFailure> performRequest(const HttpRequest& request, ResponseReader& reader) {
    initCurlOnce();
    auto url = parseUrl(request.url);
    if (!url) return TransferFailure{TransferStage::Build, url.error()};
    char* scheme = nullptr;
    std::string schemeText;
    if (curl_url_get(url.value().get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        schemeText = asciiLower(scheme);
        curl_free(scheme);
    }
    CurlOwner<CURL> easy(curl_easy_init());
    CurlOwner<curl_slist> headers;
    if (!easy) return TransferFailure{TransferStage::Build, "out of memory"};
    CURL* curl = easy.get();
    Transfer transfer(curl, reader, request.stopRequested);
    char errorText[CURL_ERROR_SIZE] = {};

    CURLcode set = CURLE_OK;
    // Remembers the first failure and skips the options after it, so one check before the transfer
    // covers them all.
    const auto option = [&](CURLoption name, auto value) {
        if (set == CURLE_OK) set = curl_easy_setopt(curl, name, value);
    };
    option(CURLOPT_CURLU, url.value().get());
    option(CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_FOLLOWLOCATION, 1L);
    option(CURLOPT_MAXREDIRS, 10L);
    // The device identifier travels in service bodies: never let a redirect drop TLS.
    option(CURLOPT_REDIR_PROTOCOLS_STR, schemeText == "https" ? "https" : "http,https");
    const std::string noProxy = noProxyList();
    option(CURLOPT_NOPROXY, noProxy.c_str());
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (request.timeout.count() > 0) {
        option(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    if (request.lowSpeedBytesPerSecond > 0) {
        option(CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
        option(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedTime.count()));
    }
    if (request.readChunkBytes > 0) option(CURLOPT_BUFFERSIZE, request.readChunkBytes);
    option(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    option(CURLOPT_HEADERDATA, &transfer);
    option(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    option(CURLOPT_WRITEDATA, &transfer);
    option(CURLOPT_NOPROGRESS, 0L);
    option(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    option(CURLOPT_XFERINFODATA, &transfer);
    if (request.jsonBody) {
        // The empty "Expect:" removes the header libcurl would otherwise add to larger posts, and
        // with it the wait for a 100 response.
        for (const char* line : {"Content-Type: application/json", "Expect:"}) {
            curl_slist* next = curl_slist_append(headers.get(), line);
            if (!next) return TransferFailure{TransferStage::Build, "out of memory"};
            // Appending returns the head of the same list, so the old pointer is let go before the
            // new one is stored; a plain reset could free the list still in use. If appending
            // fails, the old list is still owned and gets freed.
            headers.release();
            headers.reset(next);
        }
        // The explicit size lets the body contain NUL bytes; without it libcurl would measure the
        // text with strlen.
        option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.jsonBody->size()));
        option(CURLOPT_POSTFIELDS, request.jsonBody->data());
        option(CURLOPT_HTTPHEADER, headers.get());
    } else {
        option(CURLOPT_HTTPGET, 1L);
    }
    if (set != CURLE_OK) return TransferFailure{TransferStage::Build, curl_easy_strerror(set)};

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        // A response without a header block (or body) still begins, so the reader sees it.
        if (transfer.begin()) return std::nullopt;
        return TransferFailure{TransferStage::Stopped, "stopped by the reader"};
    }
    const std::string text = trimSpace(errorText[0] ? errorText : curl_easy_strerror(code));
    // Checked before the error code, because a deliberate stop reaches here as an ordinary libcurl
    // write or callback error.
    if (transfer.readerStopped() || transfer.stopped()) {
        return TransferFailure{TransferStage::Stopped, text};
    }
    if (code == CURLE_URL_MALFORMAT) return TransferFailure{TransferStage::Build, text};
    // Once the reader has been given a response the failure counts as receiving; anything earlier,
    // such as a failed connection, counts as sending.
    return TransferFailure{transfer.begun() ? TransferStage::Receive : TransferStage::Send, text};
}

}  // namespace fp
