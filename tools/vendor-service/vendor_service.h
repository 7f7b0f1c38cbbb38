#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace vendor {

// How one endpoint answers. The defaults give a plain 200 with an empty JSON body.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Wait before the status line is sent; ends early when the service stops.
    std::chrono::milliseconds delay{0};
    // Content-Length sent instead of the body's real length. Sending fewer bytes than declared
    // closes the connection after the last real byte; the client sees a body cut short.
    std::optional<std::uint64_t> declaredLength;
    // No Content-Length at all (chunked transfer); declaredLength is then ignored.
    bool chunked = false;
    // Close the connection after this many body bytes, whatever was declared.
    std::optional<std::uint64_t> cutAfter;
    // The body is streamed in pieces of this size with this pause between them.
    std::size_t chunkSize = 64 * 1024;
    std::chrono::milliseconds chunkDelay{0};
    // A generated body of this many bytes (patternBytes) instead of `body`, for large packages
    // that should not be held in memory.
    std::optional<std::uint64_t> generatedSize;
};

// One request as the service received it.
struct ReceivedRequest {
    std::string method;
    std::string path;    // without the query, percent escapes decoded
    std::string target;  // as sent on the request line
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool hasHeader(const std::string& name) const;  // case-insensitive
    std::string header(const std::string& name) const;
};

// An update the service offers through the update check.
struct Offer {
    std::string packageName = "update.exe";  // served at GET /packages/<packageName>
    std::string package;                     // the bytes served
    std::string version = "99.0.0";
    bool force = false;
    std::string changelog = "1. 修复已知问题\n2. 提升稳定性";
    std::string message = "发现新版本";
    std::string publishedAt = "2026-06-01T08:00:00Z";
    // Offered only to checks that name this platform and architecture ("windows", "amd64");
    // empty: to every one.
    std::string platform;
    std::string arch;
};

// Byte `offset` of a generated body: a repeating pattern whose period (251) is no power of two,
// so a misplaced chunk changes the digest.
char patternByte(std::uint64_t offset);
std::string patternBytes(std::uint64_t offset, std::size_t length);

// Lower-case hexadecimal SHA-256 of bytes.
std::string sha256Hex(const std::string& bytes);

// A stand-in of the vendor service on loopback (plain HTTP):
//   POST /api/v1/client/update/check   the update check (an offer, or "no update")
//   POST /api/v1/wish/submit           the feature wish (accepts wishes of 10 characters or more)
//   GET  /packages/<name>              update packages
// Any endpoint's answer can be replaced with setAnswer. Every request is recorded. Safe to use
// from several threads.
class VendorService {
  public:
    VendorService();
    ~VendorService();
    VendorService(const VendorService&) = delete;
    VendorService& operator=(const VendorService&) = delete;

    // Listens on 127.0.0.1:port; port 0 picks a free one. False when the port cannot be bound.
    bool start(int port = 0);
    // Stops listening and ends delayed answers early. Called by the destructor.
    void stop();

    int port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    // Fixed answer for method + path (exact, without query), taking precedence over the
    // built-in behaviour.
    void setAnswer(const std::string& method, const std::string& path, Answer answer);
    void clearAnswer(const std::string& method, const std::string& path);
    void setUpdateCheckAnswer(Answer answer);
    void setWishAnswer(Answer answer);

    // Serves the package and offers it in update checks from now on (unless an update check
    // answer was set). Returns the package's download URL.
    std::string offerPackage(const Offer& offer);
    void withdrawOffer();

    // Runs for every request on the serving thread after it is recorded and before it is
    // answered, so a test can act at a known point of a client's call.
    void setRequestHook(std::function<void(const ReceivedRequest&)> hook);

    std::vector<ReceivedRequest> requests() const;
    std::vector<ReceivedRequest> requestsTo(const std::string& path) const;
    void clearRequests();

  private:
    Answer answerFor(const ReceivedRequest& request);
    Answer builtIn(const ReceivedRequest& request);
    bool waitUnlessStopping(std::chrono::milliseconds delay);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mu_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Answer> answers_;
    std::optional<Offer> offer_;
    std::vector<ReceivedRequest> requests_;
    std::function<void(const ReceivedRequest&)> hook_;
};

}  // namespace vendor
