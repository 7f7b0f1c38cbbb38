/*
 * Runs a loopback HTTP server that records requests and replies with an answer set by the caller
 * or a built-in one. start() binds the port and runs the accept loop on its own thread; its one
 * handler stores the request, runs the hook, picks the answer through answerFor() and sends it
 * whole or in timed pieces. Set answers, the offer, the recorded requests, the hook and the stop
 * flag are shared between callers and workers under mu_, which is not recursive. stop() raises the
 * flag before joining, so workers in a wait give up first.
 */
#include "vendor_service.h"

#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace vendor {
namespace {

using Json = nlohmann::ordered_json;

const char kUpdateCheckPath[] = "/api/v1/client/update/check";
const char kWishPath[] = "/api/v1/wish/submit";
const char kPackagePrefix[] = "/packages/";
const std::size_t kPatternPeriod = 251;
// How often a held body asks whether it may go on.
constexpr std::chrono::milliseconds kHoldPoll{5};

// The size test comes first because std::equal would otherwise read past the end of a shorter b.
// The casts keep bytes above 0x7F from reaching tolower as negative values, which is undefined.
bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a Chinese character of
// three bytes counts once.
std::size_t codePoints(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A missing key, a value that is not a string and a string of blanks all give "", so callers need
// a single empty() test for them. Only ASCII blanks are stripped.
std::string trimmed(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    std::string text = it->get<std::string>();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

Answer jsonAnswer(int status, const Json& body) {
    Answer answer;
    answer.status = status;
    // dump() throws on invalid UTF-8, so text placed in an answer, such as an offer's changelog,
    // must be valid UTF-8.
    answer.body = body.dump();
    return answer;
}

Answer refusal(int status, const std::string& error, const std::string& message) {
    return jsonAnswer(status, Json{{"error", error}, {"message", message}});
}

// The bytes of the answer's body from offset, at most length of them.
std::string bodySlice(const Answer& answer, std::uint64_t offset, std::size_t length) {
    // A generated piece is computed on demand, so a large body never exists in memory as a whole.
    if (answer.generatedSize) return patternBytes(offset, length);
    return answer.body.substr(static_cast<std::size_t>(offset), length);
}

}  // namespace

char patternByte(std::uint64_t offset) {
    return static_cast<char>(offset % kPatternPeriod);
}

std::string patternBytes(std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    // Only the first period is computed byte by byte; the rest is copied from it. For length 600
    // the filled part grows 251, 502, 600, the last copy being cut to 98 bytes. Length 0 skips
    // both loops.
    const std::size_t period = std::min<std::size_t>(length, kPatternPeriod);
    for (std::size_t i = 0; i < period; ++i) out[i] = patternByte(offset + i);
    // Doubling keeps every copy's start a whole number of periods in.
    for (std::size_t filled = period; filled < length;) {
        const std::size_t n = std::min(filled, length - filled);
        std::memcpy(&out[filled], out.data(), n);
        filled += n;
    }
    return out;
}

// Gives the digest of a generated body without building it: one block of 1,028,096 bytes is hashed
// repeatedly and the last round takes only what is left. Size 0 gives the digest of empty input.
std::string patternSha256(std::uint64_t size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A block of whole periods, so every block starts where the pattern does.
    const std::string block = patternBytes(0, kPatternPeriod * 4096);
    for (std::uint64_t done = 0; done < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        hash.addData(QByteArrayView(block.data(), static_cast<qsizetype>(n)));
        done += n;
    }
    return hash.result().toHex().toStdString();
}

std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool ReceivedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

// Returns the first match when a header is repeated. An absent header and an empty one both give
// "", so use hasHeader() to tell them apart.
std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& h : headers) {
        if (equalsIgnoreCase(h.first, name)) return h.second;
    }
    return {};
}

VendorService::VendorService() = default;

VendorService::~VendorService() {
    stop();
}

bool VendorService::start(int port) {
    // A running service refuses a second start; after stop() server_ is null again and start() may
    // be repeated.
    if (server_) return false;
    auto server = std::make_unique<httplib::Server>();
    // Delayed and streaming answers hold a worker each; keep plenty so tests with many
    // concurrent clients never queue behind them.
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest record;
        record.method = req.method;
        record.path = req.path;
        record.target = req.target;
        for (const auto& h : req.headers) record.headers.emplace_back(h.first, h.second);
        record.body = req.body;
        std::function<void(const ReceivedRequest&)> hook;
        {
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(record);
            // The hook is copied here and called after the lock is released, so it may call
            // methods that take mu_, such as setAnswer(), without deadlock.
            hook = hook_;
        }
        if (hook) hook(record);
        // Chosen after the hook has run, so an answer the hook sets already applies to this
        // request.
        const Answer answer = answerFor(record);
        // A stop during the delay yields a bare 503 in place of the configured answer.
        if (answer.delay.count() > 0 && !waitUnlessStopping(answer.delay)) {
            res.status = 503;
            return;
        }
        res.status = answer.status;
        res.set_header("Connection", "close");
        if (!answer.location.empty()) res.set_header("Location", answer.location);

        const std::uint64_t realLength =
            answer.generatedSize ? *answer.generatedSize : answer.body.size();
        // Without any streaming option the body can be handed over in one go; a single option
        // sends it down the provider path below.
        const bool plain = !answer.chunked && !answer.declaredLength && !answer.cutAfter &&
                           answer.chunkDelay.count() == 0 && !answer.generatedSize &&
                           answer.holds.empty();
        if (plain) {
            res.set_content(answer.body, answer.contentType.c_str());
            return;
        }
        // The number of body bytes really sent. With a body of 1000, cutAfter 300 gives limit 300
        // and a cut; cutAfter 5000 gives limit 1000 and no cut.
        const std::uint64_t limit = std::min(
            realLength, answer.cutAfter.value_or(std::numeric_limits<std::uint64_t>::max()));
        const bool cut = limit < realLength;
        // One response's progress; its content provider is called by one thread at a time.
        struct Stream {
            Answer answer;
            std::uint64_t limit;
            std::size_t nextHold = 0;
        };
        // Shared ownership, since the provider runs after this handler has returned and its locals
        // are gone.
        auto stream = std::make_shared<Stream>(Stream{answer, limit});
        // Writes the next piece; false closes the connection (the body is cut there).
        auto writeNext = [this, stream](std::uint64_t offset, httplib::DataSink& sink) {
            Stream& s = *stream;
            const std::vector<Hold>& holds = s.answer.holds;
            // Passes the holds due at or before this offset, in list order. The scan ends at the
            // first later one, so holds must be sorted by position. It runs before the limit test,
            // so a hold exactly at the limit delays the closing of the connection.
            for (; s.nextHold < holds.size() && holds[s.nextHold].at <= offset; ++s.nextHold) {
                if (!waitUntilOrStopping(holds[s.nextHold].resume)) return false;
            }
            if (offset >= s.limit) return false;
            // The pause falls between pieces, not before the first: 200,000 bytes in pieces of
            // 65,536 make four pieces and three pauses.
            if (offset > 0 && s.answer.chunkDelay.count() > 0 &&
                !waitUnlessStopping(s.answer.chunkDelay)) {
                return false;
            }
            // A chunkSize of 0 is raised to 1, as an empty piece would never advance the offset.
            std::uint64_t end = std::min<std::uint64_t>(
                offset + std::max<std::size_t>(s.answer.chunkSize, 1), s.limit);
            // Ends the piece at the next hold so that no byte beyond it leaves early. With limit
            // 300 and a hold at 100, the pieces are 0 to 100 and, once resumed, 100 to 300. The
            // remaining hold lies past offset, so the piece is never empty.
            if (s.nextHold < holds.size()) end = std::min(end, holds[s.nextHold].at);
            const std::string piece =
                bodySlice(s.answer, offset, static_cast<std::size_t>(end - offset));
            return sink.write(piece.data(), piece.size());
        };
        if (answer.chunked) {
            res.set_chunked_content_provider(
                answer.contentType,
                [writeNext, realLength, cut](std::size_t offset, httplib::DataSink& sink) {
                    // Only a complete body gets the terminating chunk from done(). A cut one falls
                    // through to writeNext, which returns false at the limit, and the client sees
                    // the transfer break off.
                    if (!cut && offset >= realLength) {
                        sink.done();
                        return true;
                    }
                    return writeNext(offset, sink);
                });
            return;
        }
        const std::uint64_t declared = answer.declaredLength.value_or(realLength);
        // With a length of zero there is nothing to stream, so holds and chunkDelay play no part.
        if (declared == 0) {
            res.set_content("", answer.contentType.c_str());
            return;
        }
        // When declared exceeds the limit, the provider is asked for more after the last real
        // byte, and writeNext then returns false and closes the connection.
        res.set_content_provider(
            static_cast<std::size_t>(declared), answer.contentType,
            [writeNext](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return writeNext(offset, sink);
            });
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);

    int bound = -1;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (server->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    // The server is still a local here, so a failed bind leaves the service stopped and start()
    // can be tried again.
    if (bound <= 0) return false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Clears the flag left by an earlier stop(); otherwise delayed answers would end at once
        // after a restart.
        stopping_ = false;
    }
    port_ = bound;
    server_ = std::move(server);
    // Connections made before the accept loop runs wait in the listen backlog.
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // stop() only reaches a server whose accept loop has begun.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Does nothing when not running, so repeated calls and the destructor are fine. It must not be
// called from the request hook: the join waits for the workers, and so for the one running the
// hook.
void VendorService::stop() {
    if (!server_) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    // Wakes workers in a delay or pause, which would otherwise hold up the join for their full
    // time.
    stopCv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    // Destroyed only after the join, because the thread uses the server through a raw pointer.
    server_.reset();
}

// True when the whole delay has passed, false as soon as the service is stopping. The wait
// releases mu_, so other workers go on meanwhile.
bool VendorService::waitUnlessStopping(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mu_);
    return !stopCv_.wait_for(lock, delay, [this] { return stopping_; });
}

// Calls ready without holding mu_, on the serving thread, and asks again after each kHoldPoll. An
// empty ready never becomes true, so such a hold lasts until stop().
bool VendorService::waitUntilOrStopping(const std::function<bool()>& ready) {
    while (!(ready && ready())) {
        if (!waitUnlessStopping(kHoldPoll)) return false;
    }
    return true;
}

std::string VendorService::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void VendorService::setAnswer(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces an earlier answer for the same pair. Requests already being answered keep their own
    // copy.
    answers_[{method, path}] = std::move(answer);
}

void VendorService::clearAnswer(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_.erase({method, path});
}

void VendorService::setUpdateCheckAnswer(Answer answer) {
    setAnswer("POST", kUpdateCheckPath, std::move(answer));
}

void VendorService::setWishAnswer(Answer answer) {
    setAnswer("POST", kWishPath, std::move(answer));
}

// Keeps one offer at a time: a new one replaces the last, whose package is then no longer served
// under its old name. Call start() first, since the URL is built from the bound port.
std::string VendorService::offerPackage(const Offer& offer) {
    std::lock_guard<std::mutex> lock(mu_);
    offer_ = offer;
    return "http://127.0.0.1:" + std::to_string(port_) + kPackagePrefix + offer.packageName;
}

void VendorService::withdrawOffer() {
    std::lock_guard<std::mutex> lock(mu_);
    offer_.reset();
}

void VendorService::setRequestHook(std::function<void(const ReceivedRequest&)> hook) {
    std::lock_guard<std::mutex> lock(mu_);
    hook_ = std::move(hook);
}

// Returns a copy, so the caller can read it while new requests arrive.
std::vector<ReceivedRequest> VendorService::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::vector<ReceivedRequest> VendorService::requestsTo(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ReceivedRequest> out;
    for (const auto& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void VendorService::clearRequests() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
}

// The lock is scoped to the lookup because builtIn() takes mu_ itself and would deadlock if it
// were still held.
Answer VendorService::answerFor(const ReceivedRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = answers_.find({request.method, request.path});
        if (it != answers_.end()) return it->second;
    }
    return builtIn(request);
}

Answer VendorService::builtIn(const ReceivedRequest& request) {
    const bool isPost = request.method == "POST";
    if (isPost && (request.path == kUpdateCheckPath || request.path == kWishPath)) {
        // With exceptions turned off, malformed JSON comes back as a discarded value and becomes a
        // 400 reply.
        const Json body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            return refusal(400, "请求格式不正确", "request body must be a JSON object");
        }
        if (trimmed(body, "deviceId").empty() || trimmed(body, "productCode").empty()) {
            return refusal(400, "缺少设备信息", "deviceId and productCode are required");
        }
        if (request.path == kWishPath) {
            // Counted in characters after trimming: nine Chinese characters are 27 bytes but still
            // too short.
            if (codePoints(trimmed(body, "feature")) < 10) {
                return refusal(400, "期望功能至少需要10个字", "feature too short");
            }
            return jsonAnswer(200, Json{{"ok", true}});
        }
        std::optional<Offer> offer;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Copied so that the package is hashed below without keeping other requests waiting
            // for mu_.
            offer = offer_;
        }
        const auto fits = [&body](const std::string& wanted, const char* key) {
            return wanted.empty() || trimmed(body, key) == wanted;
        };
        // Versions are compared for inequality, not order: a client on 99.0.1 is still offered
        // 99.0.0. A check without currentVersion also differs and gets the offer.
        if (offer && trimmed(body, "currentVersion") != offer->version &&
            fits(offer->platform, "platform") && fits(offer->arch, "arch")) {
            return jsonAnswer(200,
                              Json{{"hasUpdate", true},
                                   {"latestVersion", offer->version},
                                   {"forceUpdate", offer->force},
                                   {"changelog", offer->changelog},
                                   {"downloadUrl", baseUrl() + kPackagePrefix + offer->packageName},
                                   {"sha256", sha256Hex(offer->package)},
                                   {"publishedAt", offer->publishedAt},
                                   {"message", offer->message}});
        }
        // Same keys as the offer reply, with the client's own version echoed as the latest.
        return jsonAnswer(200, Json{{"hasUpdate", false},
                                    {"latestVersion", trimmed(body, "currentVersion")},
                                    {"forceUpdate", false},
                                    {"changelog", ""},
                                    {"downloadUrl", ""},
                                    {"sha256", ""},
                                    {"publishedAt", ""},
                                    {"message", "当前已是最新版本"}});
    }
    if (request.method == "GET" && request.path.rfind(kPackagePrefix, 0) == 0) {
        std::lock_guard<std::mutex> lock(mu_);
        // Only the current offer's exact name matches; after withdrawOffer() the same path gives
        // 404.
        if (offer_ && request.path == std::string(kPackagePrefix) + offer_->packageName) {
            Answer answer;
            answer.body = offer_->package;
            answer.contentType = "application/octet-stream";
            return answer;
        }
        return refusal(404, "更新包不存在", "no such package");
    }
    // Also reached by a known path with another method, such as GET on the update check.
    return refusal(404, "接口不存在", "no such endpoint");
}

}  // namespace vendor
