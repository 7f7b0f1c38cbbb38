#include <gtest/gtest.h>

#include <QtGlobal>
#include <set>
#include <thread>
#include <vector>

#include "core/service/app_operations.h"
#include "core/service/build_target.h"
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

const char kCheckPath[] = "/api/v1/client/update/check";
const char kExpired[] = "更新信息已过期，请重新检查更新";
const char kChanged[] = "更新信息已变更，请重新检查更新";

Answer jsonAnswer(const nlohmann::ordered_json& body) {
    Answer answer;
    answer.body = body.dump();
    return answer;
}

nlohmann::ordered_json offerBody(const std::string& url, const std::string& sha,
                                 const std::string& publishedAt = "2026-06-01T08:00:00Z") {
    return {{"hasUpdate", true},          {"latestVersion", "27.0.0"}, {"forceUpdate", false},
            {"changelog", "修复"},        {"downloadUrl", url},        {"sha256", sha},
            {"publishedAt", publishedAt}, {"message", "有新版本"}};
}

const std::string kSha(64, 'a');

class UpdateCheck : public servicetest::ServiceTest {};

TEST_F(UpdateCheck, SendsTheRequestAndRemembersTheOfferedPackage) {
    vendor::Offer offer;
    offer.package = "new program bytes";
    const std::string url = service.offerPackage(offer);

    auto checked = checkAppUpdate(*client);
    ASSERT_TRUE(checked) << checked.error();
    const auto& r = checked.value();
    EXPECT_TRUE(r.HasUpdate);
    EXPECT_EQ(r.LatestVersion, "99.0.0");
    EXPECT_EQ(r.DownloadURL, url);
    EXPECT_EQ(r.SHA256, vendor::sha256Hex(offer.package));

    auto state = loadOrCreateAuthState(servicetest::kTestConfigDir);
    ASSERT_TRUE(state);
    const auto sent = service.requestsTo(kCheckPath);
    ASSERT_EQ(sent.size(), 1u);
    // The system this program was built for, never a fixed one.
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_64)
    const std::string platform = R"("platform":"windows","arch":"amd64")";
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    const std::string platform = R"("platform":"linux","arch":"amd64")";
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_ARM_64)
    const std::string platform = R"("platform":"linux","arch":"arm64")";
#else
    const std::string platform =
        R"("platform":")" + buildPlatform() + R"(","arch":")" + buildArchitecture() + R"(")";
#endif
    EXPECT_EQ(sent[0].body, R"({"deviceId":")" + state.value().DeviceID +
                                R"(","productCode":"fp","currentVersion":"26.6.1",)"
                                R"("lastSeenPublishedAt":"",)" +
                                platform + R"(,"channel":"stable"})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(state.value().LastSeenPublishedAt, offer.publishedAt);

    auto pending = client->offerFor(url);
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_EQ(pending.value().DownloadURL, url);
    EXPECT_EQ(pending.value().SHA256, vendor::sha256Hex(offer.package));
    EXPECT_EQ(pending.value().Version, "99.0.0");
}

TEST_F(UpdateCheck, PackageForAnotherSystemIsNotOffered) {
    const struct {
        const char* name;
        std::string platform;
        std::string arch;
        bool offered;
    } cases[] = {
        {"this system", buildPlatform(), buildArchitecture(), true},
        {"any system", "", "", true},
        {"another platform", buildPlatform() == "windows" ? "linux" : "windows",
         buildArchitecture(), false},
        {"another architecture", buildPlatform(),
         buildArchitecture() == "amd64" ? "arm64" : "amd64", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vendor::Offer offer;
        offer.package = "program bytes";
        offer.platform = c.platform;
        offer.arch = c.arch;
        const std::string url = service.offerPackage(offer);

        auto checked = checkAppUpdate(*client);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checked.value().HasUpdate, c.offered);
        EXPECT_EQ(client->offerFor(url).ok(), c.offered);
    }
}

TEST(BuildTarget, ArchitecturesInTheServiceWords) {
    const struct {
        const char* qt;
        bool littleEndian;
        const char* service;
    } cases[] = {
        {"x86_64", true, "amd64"},        {"i386", true, "386"},
        {"arm64", true, "arm64"},         {"arm", true, "arm"},
        {"power64", true, "ppc64le"},     {"power64", false, "ppc64"},
        {"loongarch64", true, "loong64"}, {"riscv64", true, "riscv64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serviceArchitecture(c.qt, c.littleEndian), c.service) << c.qt;
    }
}

TEST_F(UpdateCheck, TrimsEveryTextOfTheAnswerAndConvertsForThePage) {
    const std::string pad = " \u3000\u00a0\t";
    service.setUpdateCheckAnswer(jsonAnswer({{"hasUpdate", true},
                                             {"latestVersion", pad + "27.0.0" + pad},
                                             {"forceUpdate", true},
                                             {"changelog", pad + "第一行\n第二行" + pad},
                                             {"downloadUrl", pad + "https://x.test/p.exe" + pad},
                                             {"sha256", pad + "ABCDEF" + pad},
                                             {"publishedAt", pad + "2026-06-01" + pad},
                                             {"message", pad + "请更新" + pad},
                                             {"unknown", 1}}));
    auto checked = checkAppUpdate(*client);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(toJson(checked.value()).dump(),
              R"({"hasUpdate":true,"latestVersion":"27.0.0","forceUpdate":true,)"
              R"("changelog":"第一行\n第二行","downloadUrl":"https://x.test/p.exe",)"
              R"("sha256":"ABCDEF","publishedAt":"2026-06-01","message":"请更新"})");
    // The digest is remembered in lower case; the URL in its trimmed form only.
    auto pending = client->offerFor("https://x.test/p.exe");
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_EQ(pending.value().SHA256, "abcdef");
    EXPECT_EQ(client->offerFor(" https://x.test/p.exe").error(), kChanged);
}

TEST_F(UpdateCheck, EmptyAnswerMeansNoUpdate) {
    service.setUpdateCheckAnswer(Answer{});
    auto checked = checkAppUpdate(*client);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(toJson(checked.value()).dump(),
              R"({"hasUpdate":false,"latestVersion":"","forceUpdate":false,"changelog":"",)"
              R"("downloadUrl":"","sha256":"","publishedAt":"","message":""})");
}

TEST_F(UpdateCheck, PendingUpdateMatchesTheUrlExactly) {
    EXPECT_EQ(client->offerFor("https://x.test/a.exe").error(), kExpired);

    const std::string url = "https://x.test/Download/a.exe";
    service.setUpdateCheckAnswer(jsonAnswer(offerBody(url, kSha)));
    ASSERT_TRUE(checkAppUpdate(*client));
    for (const std::string other :
         {"https://x.test/download/a.exe", "https://x.test/Download/a.exe/",
          "HTTPS://x.test/Download/a.exe", "https://x.test/Download/a.exe?", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(client->offerFor(other).error(), kChanged);
    }
    EXPECT_TRUE(client->offerFor(url));
}

TEST_F(UpdateCheck, LaterChecksReplaceClearOrKeepThePendingUpdate) {
    const std::string first = "https://x.test/1.exe";
    service.setUpdateCheckAnswer(jsonAnswer(offerBody(first, kSha)));
    ASSERT_TRUE(checkAppUpdate(*client));
    auto copy = client->offerFor(first);
    ASSERT_TRUE(copy);

    // Failures of the check leave the remembered update as it was.
    Answer refused;
    refused.status = 500;
    service.setUpdateCheckAnswer(refused);
    EXPECT_EQ(checkAppUpdate(*client).error(), "服务返回状态码 500");
    Answer garbage;
    garbage.body = "<html>";
    service.setUpdateCheckAnswer(garbage);
    EXPECT_TRUE(startsWith(checkAppUpdate(*client).error(), "解析响应失败: "));
    EXPECT_TRUE(client->offerFor(first));

    service.stop();
    auto offline = checkAppUpdate(*client);
    ASSERT_FALSE(offline);
    EXPECT_TRUE(startsWith(offline.error(), "网络请求失败: ")) << offline.error();
    EXPECT_TRUE(client->offerFor(first));

    ASSERT_TRUE(service.start());
    client = servicetest::makeClient(service.baseUrl());
    service.setUpdateCheckAnswer(jsonAnswer(offerBody(first, kSha)));
    ASSERT_TRUE(checkAppUpdate(*client));
    const std::string second = "https://x.test/2.exe";
    service.setUpdateCheckAnswer(jsonAnswer(offerBody(second, "BB")));
    ASSERT_TRUE(checkAppUpdate(*client));
    EXPECT_EQ(client->offerFor(first).error(), kChanged);
    EXPECT_EQ(client->offerFor(second).value().SHA256, "bb");
    // A copy taken earlier is not affected by the replacement.
    EXPECT_EQ(copy.value().DownloadURL, first);

    service.setUpdateCheckAnswer(jsonAnswer({{"hasUpdate", false}}));
    ASSERT_TRUE(checkAppUpdate(*client));
    EXPECT_EQ(client->offerFor(second).error(), kExpired);
}

TEST_F(UpdateCheck, OfferWithoutUrlOrDigestIsRememberedAsItIs) {
    service.setUpdateCheckAnswer(jsonAnswer({{"hasUpdate", true}}));
    ASSERT_TRUE(checkAppUpdate(*client));
    auto pending = client->offerFor("");
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_EQ(pending.value().SHA256, "");
}

TEST_F(UpdateCheck, PublishedAtIsRecordedOnlyWhenPresent) {
    const std::string original =
        "{\"extra\": 1, \"deviceId\": \"device-kept\", \"lastSeenPublishedAt\": \"old\"}";
    for (const std::string blank : {"", "  \u3000 "}) {
        SCOPED_TRACE(blank);
        writeFile(home.statePath(), original);
        service.setUpdateCheckAnswer(jsonAnswer(offerBody("https://x.test/a.exe", kSha, blank)));
        ASSERT_TRUE(checkAppUpdate(*client));
        EXPECT_EQ(readFile(home.statePath()), original);
    }
    // A value is written even when no update is offered; the unknown key goes.
    service.setUpdateCheckAnswer(
        jsonAnswer({{"hasUpdate", false}, {"publishedAt", " 2026-07-01 "}}));
    ASSERT_TRUE(checkAppUpdate(*client));
    EXPECT_EQ(readFile(home.statePath()),
              "{\n  \"deviceId\": \"device-kept\",\n  \"lastSeenPublishedAt\": \"2026-07-01\"\n}");
    EXPECT_EQ(nlohmann::json::parse(service.requestsTo(kCheckPath).back().body).at("deviceId"),
              "device-kept");
}

TEST_F(UpdateCheck, LocalStateFailures) {
    // A broken state file stops the check before anything is sent.
    writeFile(home.statePath(), "{broken");
    auto broken = checkAppUpdate(*client);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(startsWith(broken.error(), "解析授权文件失败: ")) << broken.error();
    EXPECT_TRUE(service.requests().empty());

    // The state cannot be saved after the answer arrived: the remembered update stays.
    QFile::remove(QString::fromStdString(home.statePath()));
    service.setUpdateCheckAnswer(jsonAnswer(offerBody("https://x.test/old.exe", kSha)));
    ASSERT_TRUE(checkAppUpdate(*client));
    service.setUpdateCheckAnswer(jsonAnswer(offerBody("https://x.test/new.exe", kSha)));
    const QString folder = home.programFolder();
    service.setRequestHook([folder](const vendor::ReceivedRequest&) {
        QDir(folder).removeRecursively();
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    });
    auto unsaved = checkAppUpdate(*client);
    ASSERT_FALSE(unsaved);
    EXPECT_TRUE(startsWith(unsaved.error(), "保存授权状态失败: 创建授权目录失败: "))
        << unsaved.error();
    EXPECT_TRUE(client->offerFor("https://x.test/old.exe"));
}

TEST_F(UpdateCheck, OverlappingChecksAndReadersStayConsistent) {
    const std::string url = "https://x.test/a.exe";
    service.setUpdateCheckAnswer(jsonAnswer(offerBody(url, kSha)));
    std::vector<std::thread> threads;
    std::vector<std::string> errors(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (i % 2 == 0) {
                auto r = checkAppUpdate(*client);
                if (!r) errors[i] = r.error();
            } else {
                auto p = client->offerFor(url);
                if (!p && p.error() != kExpired) errors[i] = p.error();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    std::set<std::string> ids;
    for (const auto& r : service.requestsTo(kCheckPath)) {
        ids.insert(nlohmann::json::parse(r.body).at("deviceId").get<std::string>());
    }
    EXPECT_EQ(ids.size(), 1u);
}

}  // namespace
}  // namespace fp
