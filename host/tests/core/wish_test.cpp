/*
 * Runs submitWish against a local test service and checks what is sent, what is stored and which
 * error text comes back. The order of steps matters: the text length is checked first, then the
 * device identifier is loaded or created, and only then does a request go out. The tests show this
 * by looking for missing requests and an untouched state after each early failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/service/app_operations.h"
#include "core/state/auth_state.h"
#include "service_test_support.h"
#include "vendor_service.h"

namespace fp {
namespace {

using servicetest::readFile;
using servicetest::ScopedConfigHome;
using servicetest::startsWith;
using servicetest::writeFile;
using vendor::Answer;

const char kWishPath[] = "/api/v1/wish/submit";
const char kTooShort[] = "期望功能至少需要10个字";

class Wish : public servicetest::ServiceTest {};

TEST_F(Wish, LengthIsCountedInCharactersAfterTrimming) {
    struct Case {
        std::string wish;
        std::string phone;
        bool accepted;
        std::string feature;   // sent text when accepted
        std::string phoneKey;  // sent phone, "" for no key
    };
    // Ten characters are needed after trimming, which also removes the wide space U+3000 and the
    // no-break space U+00A0. Characters are code points: five emoji take 10 UTF-16 units and 20
    // UTF-8 bytes yet count as 5. A phone of blanks alone is left out, and "138-abc" shows that
    // its format is not checked.
    const std::vector<Case> cases = {
        {"  一二三四五六七八九  ", "", false, "", ""},
        {"\u3000一二三四五六七八九\u3000", "", false, "", ""},
        {"😀😀😀😀😀", "", false, "", ""},
        {"123456789", "", false, "", ""},
        {"一二三四五六七八九十", "", true, "一二三四五六七八九十", ""},
        {"\u3000\u00a0一二三四五六七八九十\n", "  \u3000 ", true, "一二三四五六七八九十", ""},
        {"😀😀😀😀😀😀😀😀😀😀", " 138-abc ", true, "😀😀😀😀😀😀😀😀😀😀", "138-abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wish);
        // The service is shared by all cases, so earlier requests must go for the count of one to
        // hold.
        service.clearRequests();
        auto sent = submitWish(*client, c.wish, c.phone);
        if (!c.accepted) {
            EXPECT_EQ(sent.error(), kTooShort);
            EXPECT_TRUE(service.requests().empty());
            continue;
        }
        ASSERT_TRUE(sent) << sent.error();
        const auto requests = service.requestsTo(kWishPath);
        ASSERT_EQ(requests.size(), 1u);
        auto state = loadOrCreateAuthState(servicetest::kTestConfigDir);
        ASSERT_TRUE(state);
        // The body is compared as text, so key order counts; ordered_json keeps insertion order,
        // with phone last.
        nlohmann::ordered_json want{
            {"deviceId", state.value().DeviceID}, {"productCode", "fp"}, {"feature", c.feature}};
        if (!c.phoneKey.empty()) want["phone"] = c.phoneKey;
        EXPECT_EQ(requests[0].body, want.dump());
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    }
}

TEST_F(Wish, ShortWishLeavesTheLocalStateAlone) {
    EXPECT_EQ(submitWish(*client, "太短了", "").error(), kTooShort);
    // The missing folder proves that the length check runs before any identifier is created.
    EXPECT_FALSE(QDir(home.programFolder()).exists());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Wish, FirstWishCreatesTheIdentifierItSends) {
    ASSERT_TRUE(submitWish(*client, "希望支持批量导出到文件夹", "13800000000"));
    // Loading afterwards must return the stored identifier, not make a new one, or it would differ
    // from the one sent.
    auto state = loadOrCreateAuthState(servicetest::kTestConfigDir);
    ASSERT_TRUE(state);
    const auto body = nlohmann::json::parse(service.requestsTo(kWishPath).at(0).body);
    EXPECT_EQ(body.at("deviceId"), state.value().DeviceID);
    EXPECT_EQ(body.at("phone"), "13800000000");
}

TEST_F(Wish, AnyTwoHundredAnswerIsSuccessOthersCarryTheServiceText) {
    struct Case {
        int status;
        std::string body;
        std::string wantError;  // "" for success
    };
    // For failures, "error" is preferred over "message" and trimmed; with neither, the status code
    // forms the text. A 2xx body is not interpreted.
    const std::vector<Case> cases = {
        {200, "", ""},
        {200, "not json at all", ""},
        {204, "", ""},
        {299, R"({"error": "ignored on success"})", ""},
        {429, R"({"error": " 今日提交次数已达上限 ", "message": "rate"})", "今日提交次数已达上限"},
        {400, R"({"message": "内容不合规"})", "内容不合规"},
        {500, "", "服务返回状态码 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Answer answer;
        answer.status = c.status;
        answer.body = c.body;
        service.setWishAnswer(answer);
        auto sent = submitWish(*client, "希望可以自动识别重复的发票", "");
        if (c.wantError.empty()) {
            EXPECT_TRUE(sent) << sent.error();
        } else {
            EXPECT_EQ(sent.error(), c.wantError);
        }
    }
}

TEST_F(Wish, LocalStateFailureIsReportedAsDeviceInformation) {
    writeFile(home.statePath(), "[1, 2");
    auto sent = submitWish(*client, "希望可以自动识别重复的发票", "");
    ASSERT_FALSE(sent);
    EXPECT_TRUE(startsWith(sent.error(), "读取设备信息失败: 解析授权文件失败: ")) << sent.error();
    EXPECT_TRUE(service.requests().empty());
    // The damaged file is kept byte for byte rather than replaced with a new identity.
    EXPECT_EQ(readFile(home.statePath()), "[1, 2");
}

TEST_F(Wish, UnreachableServiceIsANetworkFailure) {
    service.stop();
    auto sent = submitWish(*client, "希望可以自动识别重复的发票", "");
    ASSERT_FALSE(sent);
    // Only the prefix is compared, as the rest describes the particular connection failure.
    EXPECT_TRUE(startsWith(sent.error(), "网络请求失败: ")) << sent.error();
}

}  // namespace
}  // namespace fp
