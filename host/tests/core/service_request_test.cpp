#include "core/service/service_request.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <vector>

#include "core/common/json_record.h"
#include "service_test_support.h"
#include "vendor_service.h"

namespace fp {
namespace {

using servicetest::startsWith;
using vendor::Answer;

class ServiceRequest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }

    // POSTs {"k":"v"} to /echo, decoding a 2xx answer into `message` unless noTarget.
    Status post(const std::string& base, HttpClient http = HttpClient{}, bool noTarget = false) {
        const nlohmann::ordered_json body{{"k", "v"}};
        return requestJSON(http, base, "/echo", body, noTarget ? nullptr : &target);
    }
    Status post() { return post(service.baseUrl()); }

    vendor::VendorService service;
    std::string message = "untouched";
    int decodes = 0;
    std::size_t decodedBytes = 0;
    ResponseTarget target = [this](const std::string& body) {
        ++decodes;
        decodedBytes = body.size();
        return decodeJsonRecord(body, {{"message", &message}});
    };
};

TEST_F(ServiceRequest, JoinsBaseAndPathWithOneSlash) {
    service.setAnswer("POST", "/echo", Answer{});
    for (const std::string suffix : {"", "/", "///"}) {
        SCOPED_TRACE(suffix);
        service.clearRequests();
        ASSERT_TRUE(post(service.baseUrl() + suffix));
        ASSERT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(service.requests()[0].target, "/echo");
    }
}

TEST_F(ServiceRequest, PostsTheJsonBodyInFieldOrder) {
    service.setAnswer("POST", "/echo", Answer{});
    const nlohmann::ordered_json body{{"zeta", "末"}, {"alpha", ""}, {"flag", true}};
    ASSERT_TRUE(requestJSON(HttpClient{}, service.baseUrl(), "/echo", body, nullptr));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"zeta":"末","alpha":"","flag":true})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST_F(ServiceRequest, SuccessfulAnswers) {
    struct Case {
        std::string body;
        std::string wantMessage;
        int wantDecodes;
    };
    const std::vector<Case> cases = {
        {"", "untouched", 0},
        {" \r\n\t ", "untouched", 0},
        {"\u3000\u00a0", "untouched", 0},
        {R"({"message": "你好", "other": [1]})", "你好", 1},
        {R"({"MESSAGE": "any case"})", "any case", 1},
        {"null", "untouched", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        message = "untouched";
        decodes = 0;
        Answer answer;
        answer.status = 201;
        answer.body = c.body;
        service.setAnswer("POST", "/echo", answer);
        auto sent = post();
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(message, c.wantMessage);
        EXPECT_EQ(decodes, c.wantDecodes);
    }
}

TEST_F(ServiceRequest, UndecodableSuccessFailsWithTheDecodersText) {
    for (const std::string body :
         {"not json", R"({"message": 5})", "[1]", R"({"message":"x"} {})"}) {
        SCOPED_TRACE(body);
        Answer answer;
        answer.body = body;
        service.setAnswer("POST", "/echo", answer);
        auto sent = post();
        ASSERT_FALSE(sent);
        EXPECT_TRUE(startsWith(sent.error(), "解析响应失败: ")) << sent.error();
        EXPECT_GT(sent.error().size(), std::string("解析响应失败: ").size());
    }
    // Without a target the content is not looked at.
    EXPECT_TRUE(post(service.baseUrl(), HttpClient{}, /*noTarget=*/true));
}

TEST_F(ServiceRequest, FailureMessages) {
    struct Case {
        int status;
        std::string body;
        std::string want;
    };
    const std::vector<Case> cases = {
        {400, R"({"error": " 设备已停用 ", "message": "disabled"})", "设备已停用"},
        {400, R"({"error": " \u3000 ", "message": "  请稍后再试 "})", "请稍后再试"},
        {404, R"({"ERROR": "大写的键"})", "大写的键"},
        {502, "  Bad Gateway\n", "Bad Gateway"},
        {500, "", "服务返回状态码 500"},
        {503, " \u3000\n", "服务返回状态码 503"},
        {400, "{}", "{}"},
        {400, R"({"error": "", "message": ""})", R"({"error": "", "message": ""})"},
        {409, R"({"error": 7, "message": "m"})", R"({"error": 7, "message": "m"})"},
        {302, "", "服务返回状态码 302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Answer answer;
        answer.status = c.status;
        answer.body = c.body;
        service.setAnswer("POST", "/echo", answer);
        auto sent = post();
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), c.want);
        EXPECT_EQ(message, "untouched");
    }
}

TEST_F(ServiceRequest, ReadsAtMostTwoMebibytes) {
    Answer answer;
    answer.body = R"({"message": ")" + std::string(3 * 1024 * 1024, 'a') + "\"}";
    service.setAnswer("POST", "/echo", answer);
    auto sent = post();
    ASSERT_FALSE(sent);
    EXPECT_TRUE(startsWith(sent.error(), "解析响应失败: ")) << sent.error();
    EXPECT_EQ(decodedBytes, kMaxServiceResponseBytes);

    // Exactly the cap is read whole.
    answer.body = R"({"message": ")" + std::string(kMaxServiceResponseBytes - 15, 'b') + "\"}";
    ASSERT_EQ(answer.body.size(), kMaxServiceResponseBytes);
    service.setAnswer("POST", "/echo", answer);
    ASSERT_TRUE(post());
    EXPECT_EQ(message.size(), kMaxServiceResponseBytes - 15);
}

TEST_F(ServiceRequest, NoAnswerInTimeIsANetworkFailure) {
    EXPECT_EQ(HttpClient{}.timeout, std::chrono::seconds(8));
    Answer answer;
    answer.delay = std::chrono::seconds(60);
    service.setAnswer("POST", "/echo", answer);
    auto sent = post(service.baseUrl(), HttpClient{std::chrono::milliseconds(300)});
    ASSERT_FALSE(sent);
    EXPECT_TRUE(startsWith(sent.error(), "网络请求失败: ")) << sent.error();
}

TEST_F(ServiceRequest, BodyThatBreaksOffIsAReadFailure) {
    Answer stalled;
    stalled.body = std::string(40, 'x');
    stalled.chunkSize = 10;
    stalled.chunkDelay = std::chrono::seconds(60);
    Answer cut;
    cut.body = "{\"message\": \"short\"}";
    cut.declaredLength = 1000;
    Answer cutChunked;
    cutChunked.body = std::string(100, ' ');
    cutChunked.chunked = true;
    cutChunked.cutAfter = 50;
    for (const auto& answer : {stalled, cut, cutChunked}) {
        service.setAnswer("POST", "/echo", answer);
        auto sent = post(service.baseUrl(), HttpClient{std::chrono::milliseconds(500)});
        ASSERT_FALSE(sent);
        EXPECT_TRUE(startsWith(sent.error(), "读取响应失败: ")) << sent.error();
    }
}

TEST_F(ServiceRequest, RequestsThatCannotBeBuiltOrSent) {
    vendor::VendorService stopped;
    ASSERT_TRUE(stopped.start());
    const std::string refusedBase = stopped.baseUrl();
    stopped.stop();

    const struct {
        std::string base;
        std::string wantPrefix;
    } cases[] = {
        {refusedBase, "网络请求失败: "},
        {"ftp://127.0.0.1:1", "网络请求失败: "},
        {"http://exa mple.com", "创建请求失败: "},
        {"", "创建请求失败: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto sent = post(c.base);
        ASSERT_FALSE(sent);
        EXPECT_TRUE(startsWith(sent.error(), c.wantPrefix)) << sent.error();
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceRequest, BodyThatIsNotUtf8CannotBeSerialised) {
    const nlohmann::ordered_json body{{"feature", "\xc3\x28"}};
    auto sent = requestJSON(HttpClient{}, service.baseUrl(), "/echo", body, nullptr);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(startsWith(sent.error(), "序列化请求失败: ")) << sent.error();
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace fp

namespace fp {
namespace {

TEST_F(ServiceRequest, LoopbackIsNeverSentThroughAProxy) {
    service.setAnswer("POST", "/echo", vendor::Answer{});
    qputenv("http_proxy", "http://127.0.0.1:1");
    auto sent = post();
    qunsetenv("http_proxy");
    EXPECT_TRUE(sent) << sent.error();
}

}  // namespace
}  // namespace fp
