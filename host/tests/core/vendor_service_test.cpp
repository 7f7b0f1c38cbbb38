// The stand-in's misbehaving answers, seen by a plain libcurl client: other tests rely on them.
#include "vendor_service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Filled by `fetch` and `collect` while the transfer runs. Another thread may read only `received`
// during that time; the other members are plain and must wait until `fetch` has returned.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    // Stays -1 when the answer declares no length, as libcurl reports for a chunked body.
    curl_off_t declared = -1;
    std::string location;  // the redirect's target; not followed
    std::string body;
    std::atomic<std::size_t> received{0};  // body bytes so far, readable while the call runs
};

// libcurl calls this for each piece of the body. Returning a number other than `size * count`
// would make it abort the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<Fetched*>(user);
    out->body.append(data, size * count);
    out->received = out->body.size();
    return size * count;
}

// Blocks until the transfer ends or 20 seconds have passed, so a held body cannot hang a test
// forever. CURLOPT_NOSIGNAL keeps libcurl from using signals for timeouts, which matters because
// one test calls this from a second thread.
void fetch(const std::string& url, Fetched& out) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    out.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &out.declared);
    // The string belongs to the handle, so it is copied before the cleanup; it stays null when the
    // answer is no redirect.
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location) out.location = location;
    curl_easy_cleanup(curl);
}

// A copyable result for finished calls: the atomic in `Fetched` rules out copying that one.
struct Got {
    CURLcode code;
    long status;
    curl_off_t declared;
    std::string location;
    std::string body;
};

Got get(const std::string& url) {
    Fetched out;
    fetch(url, out);
    return {out.code, out.status, out.declared, out.location, out.body};
}

TEST(VendorService, ServesOfferedPackagesAndAnswersChecks) {
    vendor::VendorService service;
    ASSERT_TRUE(service.start());
    vendor::Offer offer;
    offer.packageName = "fp-27.exe";
    // The explicit length keeps all 10 bytes; without it the string would end at the NUL, after
    // "MZ".
    offer.package = std::string("MZ\0\1binary", 10);
    const std::string url = service.offerPackage(offer);
    EXPECT_EQ(url, service.baseUrl() + "/packages/fp-27.exe");

    const Got package = get(url);
    EXPECT_EQ(package.code, CURLE_OK);
    EXPECT_EQ(package.status, 200);
    EXPECT_EQ(package.body, offer.package);
    EXPECT_EQ(get(service.baseUrl() + "/packages/other.exe").status, 404);
    EXPECT_EQ(vendor::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The refused request for other.exe is recorded as well, while offering the package adds no
    // entry.
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].path, "/packages/fp-27.exe");
}

TEST(VendorService, StreamsDeclaresAndCutsBodies) {
    vendor::VendorService service;
    ASSERT_TRUE(service.start());
    struct Case {
        const char* name;
        vendor::Answer answer;
        CURLcode wantCode;
        curl_off_t wantDeclared;
        std::size_t wantBytes;
    };
    // Builds the common answer and applies one case's change to it. The size, 3145735, is 12
    // chunks of 262144 bytes plus 7, so the last chunk is a short one.
    auto make = [](auto change) {
        vendor::Answer a;
        a.contentType = "application/octet-stream";
        a.generatedSize = 3 * 1024 * 1024 + 7;
        a.chunkSize = 256 * 1024;
        change(a);
        return a;
    };
    const std::uint64_t size = 3 * 1024 * 1024 + 7;
    const std::vector<Case> cases = {
        {"whole, declared", make([](vendor::Answer&) {}), CURLE_OK, static_cast<curl_off_t>(size),
         size},
        {"chunked", make([](vendor::Answer& a) { a.chunked = true; }), CURLE_OK, -1, size},
        {"declared longer than sent",
         make([](vendor::Answer& a) { a.declaredLength = size + 100; }), CURLE_PARTIAL_FILE,
         static_cast<curl_off_t>(size + 100), size},
        {"declared beyond the package limit", make([](vendor::Answer& a) {
             // One byte more than 512 MiB. Only the declaration is that large: the cut after 1000
             // bytes keeps the transfer small.
             a.declaredLength = 536870913;
             a.cutAfter = 1000;
         }),
         CURLE_PARTIAL_FILE, 536870913, 1000},
        {"chunked and cut", make([](vendor::Answer& a) {
             a.chunked = true;
             // Falls inside the second chunk, which covers bytes 262144 to 524287, so the cut is
             // not on a chunk boundary.
             a.cutAfter = 300000;
         }),
         CURLE_RECV_ERROR, -1, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.setAnswer("GET", "/packages/big.exe", c.answer);
        const Got got = get(service.baseUrl() + "/packages/big.exe");
        // Failing cases accept any error: `wantCode` only separates success from failure here.
        if (c.wantCode == CURLE_OK) {
            EXPECT_EQ(got.code, CURLE_OK);
        } else {
            EXPECT_NE(got.code, CURLE_OK);
        }
        EXPECT_EQ(got.declared, c.wantDeclared);
        // A wrong length ends the test before the contents are compared. A cut body must still be
        // an exact prefix of the pattern.
        ASSERT_EQ(got.body.size(), c.wantBytes);
        EXPECT_EQ(got.body, vendor::patternBytes(0, c.wantBytes));
    }
}

TEST(VendorService, GeneratedBodiesAndTheirDigests) {
    // Covers the empty body, the lengths around 251 and one of 2056195 bytes, for which both ways
    // of computing the digest must agree.
    for (std::uint64_t size : {0ull, 1ull, 250ull, 251ull, 252ull, 251ull * 4096 * 2 + 3}) {
        EXPECT_EQ(vendor::patternSha256(size),
                  vendor::sha256Hex(vendor::patternBytes(0, static_cast<std::size_t>(size))))
            << size;
    }
    // The first argument is an absolute offset: `slice[0]` must equal `patternByte(1000)` and the
    // last byte `patternByte(2999)`.
    const std::string slice = vendor::patternBytes(1000, 2000);
    for (std::size_t i = 0; i < slice.size(); ++i) {
        ASSERT_EQ(slice[i], vendor::patternByte(1000 + i)) << i;
    }
}

TEST(VendorService, SendsTheLocationHeader) {
    vendor::VendorService service;
    ASSERT_TRUE(service.start());
    const std::string target = service.baseUrl() + "/v2/app.exe";
    for (int status : {301, 302}) {
        vendor::Answer answer;
        answer.status = status;
        answer.location = target;
        service.setAnswer("GET", "/latest", answer);
        const Got got = get(service.baseUrl() + "/latest");
        EXPECT_EQ(got.status, status);
        EXPECT_EQ(got.location, target);
    }
    // An answer without a redirect leaves the location empty.
    EXPECT_EQ(get(service.baseUrl() + "/api/v1/wish/submit").location, "");
}

TEST(VendorService, HeldBodiesWaitAtEachPointThenGoOn) {
    vendor::VendorService service;
    ASSERT_TRUE(service.start());
    const std::size_t size = 200 * 1024;
    // Each hold lets go once the client has every byte before it; had more been sent, the
    // client would hold more than `at` when it is let go.
    std::vector<std::size_t> receivedAtRelease;
    Fetched out;
    vendor::Answer answer;
    answer.generatedSize = size;
    for (std::uint64_t at : {0ull, 1000ull, 70000ull}) {
        // Evaluated while `fetch` blocks the test's own thread, hence the atomic counter. False
        // keeps the body held; the push happens only on release. The hold at 0 lets go at once,
        // since 0 < 0 is false, and records 0.
        answer.holds.push_back({at, [&out, &receivedAtRelease, at] {
                                    if (out.received < at) return false;
                                    receivedAtRelease.push_back(out.received);
                                    return true;
                                }});
    }
    service.setAnswer("GET", "/held", answer);

    fetch(service.baseUrl() + "/held", out);

    EXPECT_EQ(out.code, CURLE_OK);
    EXPECT_EQ(out.body, vendor::patternBytes(0, size));
    EXPECT_EQ(receivedAtRelease, (std::vector<std::size_t>{0, 1000, 70000}));
}

TEST(VendorService, BodyHeldWithoutEndIsCutWhenTheServiceStops) {
    vendor::VendorService service;
    ASSERT_TRUE(service.start());
    vendor::Answer answer;
    answer.generatedSize = 5000;
    // With an empty function nothing lets this hold go, so only stopping the service ends the
    // answer.
    answer.holds.push_back({100, {}});
    service.setAnswer("GET", "/stalled", answer);

    Fetched out;
    // The call cannot finish before the service stops, so it needs its own thread while this one
    // calls `stop`.
    std::thread client([&] { fetch(service.baseUrl() + "/stalled", out); });
    // Waits up to 20 seconds (4000 times 5 ms) for the 100 bytes before the hold. Stopping earlier
    // could cut the body short and fail the comparison below.
    for (int i = 0; out.received < 100 && i < 4000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    service.stop();
    // Joining before `stop` would wait for the client's timeout instead; reading `out.code` and
    // `out.body` before the join would be a data race.
    client.join();

    EXPECT_NE(out.code, CURLE_OK);
    EXPECT_EQ(out.body, vendor::patternBytes(0, 100));
}

TEST(VendorService, RefusesMalformedServiceRequests) {
    vendor::VendorService service;
    ASSERT_TRUE(service.start());
    // GET on a POST endpoint and unknown paths are 404 with an error envelope.
    const Got wrong = get(service.baseUrl() + "/api/v1/wish/submit");
    EXPECT_EQ(wrong.status, 404);
    // The quotes are part of the search, so the word error in plain text would not match.
    EXPECT_NE(wrong.body.find("\"error\""), std::string::npos);
}

}  // namespace
