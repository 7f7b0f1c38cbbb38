#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/common/result.h"

namespace fp {

// What one transfer hands its reader: the final response (redirects followed, interim answers
// skipped) before its first body byte, then the body piece by piece. Either returning false
// stops the transfer.
class ResponseReader {
  public:
    virtual ~ResponseReader() = default;
    virtual bool begin(long status, std::int64_t declaredLength) = 0;  // declaredLength -1: none
    virtual bool body(const char* data, std::size_t length) = 0;
};

struct HttpRequest {
    std::string url;
    // POSTed as "application/json" when given; without it the request is a GET.
    std::optional<std::string> jsonBody;
    // Limit for the whole transfer; 0: none.
    std::chrono::milliseconds timeout{0};
    // Slower than this many bytes a second for lowSpeedTime: the transfer has stalled.
    long lowSpeedBytesPerSecond = 0;
    std::chrono::seconds lowSpeedTime{0};
    // The most bytes handed over by one body call; 0: libcurl's default.
    long readChunkBytes = 0;
    // Polled about once a second and between pieces; true stops the transfer.
    std::function<bool()> stopRequested;
};

// How far a failed transfer got, so each caller can name its step.
enum class TransferStage {
    Build,    // the request could not be made (malformed URL, no memory)
    Send,     // no final response arrived (refused, resolution, TLS, time-out, another scheme)
    Receive,  // the final response's body broke off or timed out
    Stopped,  // the reader or stopRequested stopped it
};

struct TransferFailure {
    TransferStage stage;
    std::string text;  // libcurl's description
};

// Whether url can be sent: libcurl's URL parser accepts it (any scheme; the transfer itself
// takes http and https only). The error is the parser's text.
Status checkUrl(const std::string& url);

// One request over libcurl, blocking. Only http and https are spoken, redirects included (at
// most 10), and a request that starts on https never follows a redirect to http. TLS peers are
// always verified; proxies from the environment apply, but never to loopback. Safe to call from
// several threads at once.
std::optional<TransferFailure> performRequest(const HttpRequest& request, ResponseReader& reader);

}  // namespace fp
