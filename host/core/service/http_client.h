#pragma once

#include <chrono>

namespace fp {

// Settings of the transport used for service requests (requests are made with libcurl).
struct HttpClient {
    // Overall limit per request: connecting, redirects, sending and reading the whole body.
    std::chrono::milliseconds timeout{std::chrono::seconds(8)};
};

}  // namespace fp
