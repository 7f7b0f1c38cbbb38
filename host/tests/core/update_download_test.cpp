#include "core/update/update_download.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/service/http_transport.h"
#include "update_test_support.h"

namespace fp {
namespace {

using namespace std::chrono_literals;
using updatetest::EventRecorder;
using updatetest::packageAnswer;
using updatetest::RecordedEvent;
using updatetest::startsWith;
using updatetest::updateFolders;
using vendor::sha256Hex;

TEST(UpdateUrlTest, WhatLibcurlCanParseCanBeSent) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"https://example.com/dl/app.exe", true},
        {"http://127.0.0.1:8080/packages/a%20b.exe?v=1&x=%zz", true},  // the query is not read
        {"https://[::1]:443/app.exe", true},
        {"https://user:p%40ss@example.com/app.exe", true},
        {"ftp://example.com/app.exe", true},  // any scheme parses; the transfer refuses it
        {"https://例子.中国/发票.exe", true},
        {"https://example.com/a b.exe", true},  // escaped on the way
        {"", false},
        {"/packages/app.exe", false},
        {"example.com/app.exe", false},
        {"://example.com/", false},
        {"https://example.com:80a/app.exe", false},
        {"https://exa mple.com/app.exe", false},
        {"https://[::1/app.exe", false},
        {"https://us er@example.com/", false},
        {"https://example.com/app\x01.exe", false},
        {"https://example.com/app.exe\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkUrl(c.text).ok(), c.accepted) << c.text;
    }
}

TEST(UpdatePackageFileNameTest, LastPathElementBeforeTheQuery) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://example.com/dl/app-26.7.0.exe", "app-26.7.0.exe"},
        {"https://example.com/dl/app.exe?token=a/b.exe", "app.exe"},
        {"https://example.com/dl/app/", "app"},
        {"https://example.com/dl/app//\\", "app"},
        {"https://example.com/dl/%E5%8F%91%E7%A5%A8.exe", "%E5%8F%91%E7%A5%A8.exe"},
        {"https://example.com/dl\\win\\app.exe", "app.exe"},
        {"https://example.com/", "example.com"},
        {"https://example.com/dl/.", "update.exe"},
        {"https://example.com/dl/..", "update.exe"},  // never the folder's parent
        {"https://example.com/dl/?name=x.exe", "dl"},
        {"/", "update.exe"},
        {"///", "update.exe"},
        {"?x", "update.exe"},
        // Not usable on Windows or not literal for the installer's PowerShell.
        {"https://example.com:8080", "update.exe"},
        {"https://example.com/app[1].exe", "update.exe"},
        {"https://example.com/app*.exe", "update.exe"},
        {"https://example.com/a`b.exe", "update.exe"},
        {"https://example.com/a|b<c>.exe", "update.exe"},
        {"https://example.com/NUL", "update.exe"},
        {"https://example.com/com1.exe", "update.exe"},
        {"https://example.com/Aux.tar.gz", "update.exe"},
        {"https://example.com/com10.exe", "com10.exe"},
        {"https://example.com/console.exe", "console.exe"},
        {"https://example.com/it's $HOME.exe", "it's $HOME.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packageFileName(c.url), c.name) << c.url;
    }
}

TEST(UpdateProgressTest, PercentageAndMebibytes) {
    const std::int64_t length = 4 * 1024 * 1024;
    EXPECT_EQ(downloadPercentage(0, length), 5);
    EXPECT_EQ(downloadPercentage(length / 4, length), 22);
    EXPECT_EQ(downloadPercentage(length / 2, length), 40);
    EXPECT_EQ(downloadPercentage(length - 1, length), 74);
    EXPECT_EQ(downloadPercentage(length, length), 75);
    EXPECT_EQ(downloadPercentage(3 * length, length), 75);

    const struct {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {{0, "0.0"},         {104858, "0.1"},      {1048576, "1.0"},
                 {1572864, "1.5"},   {1153434, "1.1"},     {10433331, "9.9"},
                 {10433332, "10.0"}, {536870912, "512.0"}, {536870913, "512.0"}};
    for (const auto& s : sizes) EXPECT_EQ(formatMebibytes(s.bytes), s.text) << s.bytes;
}

// The reporter fed with (milliseconds since start, bytes received so far).
struct ProgressStep {
    int atMs;
    std::int64_t received;
};
struct SentProgress {
    int percentage;
    std::string message;
    bool operator==(const SentProgress& other) const {
        return percentage == other.percentage && message == other.message;
    }
};
std::vector<SentProgress> runReporter(std::int64_t declared,
                                      const std::vector<ProgressStep>& steps) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point now = start;
    std::vector<SentProgress> sent;
    DownloadProgress progress(
        declared, [&now] { return now; },
        [&sent](int percentage, const std::string& message) {
            sent.push_back({percentage, message});
        });
    for (const ProgressStep& step : steps) {
        now = start + std::chrono::milliseconds(step.atMs);
        progress.update(step.received);
    }
    return sent;
}

TEST(UpdateProgressTest, DeclaredLengthRisingAndThrottled) {
    const std::int64_t mib = 1024 * 1024;
    const auto sent = runReporter(4 * mib, {
                                               {0, 1},           // first chunk: at once
                                               {100, mib},       // risen, but too soon
                                               {400, mib},       // 22, 400 ms after the first
                                               {500, 2 * mib},   // too soon
                                               {699, 2 * mib},   // 299 ms: still too soon
                                               {700, 2 * mib},   // 40 at exactly 300 ms
                                               {2000, 2 * mib},  // not risen
                                               {2100, 4 * mib},  // 75
                                               {9000, 5 * mib},  // capped at 75: not risen
                                           });
    const std::vector<SentProgress> expected = {
        {5, "正在下载新版本（0.0MB / 4.0MB）"},
        {22, "正在下载新版本（1.0MB / 4.0MB）"},
        {40, "正在下载新版本（2.0MB / 4.0MB）"},
        {75, "正在下载新版本（4.0MB / 4.0MB）"},
    };
    EXPECT_EQ(sent, expected);
}

TEST(UpdateProgressTest, WithoutLengthOncePerSecondAt45) {
    for (std::int64_t declared : {-1, 0}) {
        const auto sent = runReporter(declared, {{0, 1572864},
                                                 {999, 2 * 1048576},
                                                 {1000, 3 * 1048576},
                                                 {1500, 4 * 1048576},
                                                 {2000, 5 * 1048576}});
        const std::vector<SentProgress> expected = {
            {45, "正在下载新版本（已下载 1.5MB）"},
            {45, "正在下载新版本（已下载 3.0MB）"},
            {45, "正在下载新版本（已下载 5.0MB）"},
        };
        EXPECT_EQ(sent, expected) << declared;
    }
}

// downloadWindowsUpdatePackage against the vendor stand-in, in a temporary root of its own.
class UpdateDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tempRoot.isValid());
        ASSERT_TRUE(service.start());
        settings.tempRoot = tempRoot.path().toStdString();
        host = updatetest::recordingHost(recorder, nullptr);
    }

    Result<DownloadedPackage> download(const std::string& url, const std::string& digest) {
        return downloadWindowsUpdatePackage(host, url, digest, settings);
    }

    std::string url(const std::string& path) const { return service.baseUrl() + path; }
    // Answers GET path (the query aside) with answer; returns the path's URL.
    std::string serve(const std::string& path, vendor::Answer answer) {
        service.setAnswer("GET", path, std::move(answer));
        return url(path);
    }

    std::vector<RecordedEvent> downloadEvents() const {
        std::vector<RecordedEvent> events;
        for (const RecordedEvent& event : recorder.events()) {
            if (event.isProgress() && event.percentage() != 80) events.push_back(event);
        }
        return events;
    }

    void expectNothingLeft() {
        EXPECT_TRUE(updateFolders(tempRoot.path()).isEmpty())
            << updateFolders(tempRoot.path()).join(", ").toStdString();
    }

    QTemporaryDir tempRoot;
    EventRecorder recorder;
    UpdateHost host;
    DownloadSettings settings;
    // Destroyed first: held bodies read the recorder until the service stops.
    vendor::VendorService service;
};

vendor::Answer redirectTo(int status, const std::string& location) {
    vendor::Answer answer;
    answer.status = status;
    answer.location = location;
    return answer;
}

constexpr std::int64_t kPackageLimit = 512 * 1024 * 1024;

enum class Length { Declared, NotSent };

// Generated bytes (a pattern, so a misplaced piece changes the digest) sent a mebibyte at a time.
vendor::Answer generatedPackage(std::int64_t size, Length length) {
    vendor::Answer answer = packageAnswer("");
    answer.generatedSize = static_cast<std::uint64_t>(size);
    answer.chunkSize = 1 << 20;
    answer.chunked = length == Length::NotSent;
    return answer;
}

const std::string& limitPackageDigest() {
    static const std::string digest = vendor::patternSha256(kPackageLimit);
    return digest;
}

TEST_F(UpdateDownloadTest, StoresTheVerifiedPackageInAFolderOfItsOwn) {
    const std::string package = vendor::patternBytes(0, 700 * 1024 + 3);
    serve("/dl/app.exe", packageAnswer(package));

    const Result<DownloadedPackage> result =
        download(url("/dl/app.exe?sig=1/x"), sha256Hex(package));

    ASSERT_TRUE(result.ok()) << result.error();
    const QString dir = QString::fromStdString(result.value().tempDir);
    EXPECT_EQ(QFileInfo(dir).absolutePath(), QFileInfo(tempRoot.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(dir).fileName().startsWith("tovrel-auth-update-"));
    EXPECT_EQ(result.value().packagePath, QDir(dir).filePath("app.exe").toStdString());
    EXPECT_EQ(updatetest::readWholeFile(QString::fromStdString(result.value().packagePath)),
              package);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"app.exe"});

    const std::vector<RecordedEvent> events = recorder.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().percentage(), 80);
    EXPECT_EQ(events.back().message(), "下载完成，正在校验更新包");
    EXPECT_EQ(events.back().phase(), "download");
    // The first chunk is always reported; later ones only as the throttle allows.
    const std::vector<RecordedEvent> progress = downloadEvents();
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.front().percentage(), 5);
    EXPECT_LE(progress.back().percentage(), 75);
}

TEST_F(UpdateDownloadTest, TwoDownloadsGetSeparateFolders) {
    const std::string packageUrl = serve("/app.exe", packageAnswer("MZ"));
    const auto first = download(packageUrl, sha256Hex("MZ"));
    const auto second = download(packageUrl, sha256Hex("MZ"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value().tempDir, second.value().tempDir);
    EXPECT_EQ(updateFolders(tempRoot.path()).size(), 2);
}

TEST_F(UpdateDownloadTest, QuarterHalfAndWholeOfADeclaredLength) {
    // The service sends a quarter, a quarter and a half of the body, each only after the client
    // has reported the previous part, so every part ends a read of its own. Each read is
    // reported: the clock moves a second per reading.
    const std::size_t quarter = 96 * 1024;
    const std::string package = vendor::patternBytes(0, 4 * quarter);
    vendor::Answer answer = packageAnswer(package);
    answer.chunkSize = 2 * quarter;
    answer.holds = {{quarter, [this] { return recorder.anyProgressAtLeast(22); }},
                    {2 * quarter, [this] { return recorder.anyProgressAtLeast(40); }}};
    const std::string packageUrl = serve("/app.exe", answer);
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    settings.now = [clock] { return *clock += 1s; };

    const auto result = download(packageUrl, sha256Hex(package));

    ASSERT_TRUE(result.ok()) << result.error();
    std::vector<int> percentages;
    for (const RecordedEvent& event : downloadEvents()) {
        EXPECT_EQ(event.phase(), "download");
        percentages.push_back(event.percentage());
    }
    ASSERT_FALSE(percentages.empty());
    EXPECT_GE(percentages.front(), 5);
    for (std::size_t i = 1; i < percentages.size(); ++i) {
        EXPECT_GT(percentages[i], percentages[i - 1]);
    }
    EXPECT_LE(percentages.back(), 75);
    for (int expected : {22, 40, 75}) {
        EXPECT_NE(std::find(percentages.begin(), percentages.end(), expected), percentages.end())
            << expected;
    }
    EXPECT_EQ(downloadEvents().back().message(), "正在下载新版本（0.4MB / 0.4MB）");
}

TEST_F(UpdateDownloadTest, BodyWithoutLengthIsReportedAt45) {
    const std::string package = vendor::patternBytes(0, 300 * 1024);
    vendor::Answer answer = packageAnswer(package);
    answer.chunked = true;
    const auto result = download(serve("/app.exe", answer), sha256Hex(package));
    ASSERT_TRUE(result.ok()) << result.error();
    const auto events = downloadEvents();
    ASSERT_FALSE(events.empty());
    for (const RecordedEvent& event : events) {
        EXPECT_EQ(event.percentage(), 45);
        EXPECT_TRUE(startsWith(event.message(), "正在下载新版本（已下载 ")) << event.message();
    }
}

TEST_F(UpdateDownloadTest, FollowsRedirectsWithinHttp) {
    serve("/latest", redirectTo(302, serve("/v2/app.exe", packageAnswer("new"))));
    const auto result = download(url("/latest"), sha256Hex("new"));
    ASSERT_TRUE(result.ok()) << result.error();
    // Named after the URL that was asked for, not the redirect's target.
    EXPECT_EQ(QFileInfo(QString::fromStdString(result.value().packagePath)).fileName(), "latest");
}

TEST_F(UpdateDownloadTest, EmptyBodyIsCheckedLikeAnyOther) {
    const std::string emptyUrl = serve("/empty", packageAnswer(""));
    const auto matching = download(emptyUrl, sha256Hex(""));
    ASSERT_TRUE(matching.ok()) << matching.error();
    EXPECT_EQ(QFileInfo(QString::fromStdString(matching.value().packagePath)).size(), 0);

    const auto differing = download(emptyUrl, sha256Hex("x"));
    ASSERT_FALSE(differing.ok());
    EXPECT_EQ(differing.error(), "更新包校验失败，请重新检查更新");
}

// One failure of the download: how the service answers (or the URL asked for, when it is not
// the service's) and what the caller is told.
struct DownloadFailureCase {
    const char* name;
    vendor::Answer answer;
    std::string expected;  // the whole message, or its prefix when it ends in ": "
    bool reaches80 = false;
    bool noProgress = false;    // refused before any download progress is reported
    std::string askedUrl = "";  // empty: the service's answer above
    std::string digest = "";    // empty: the digest of the test's body
};

TEST_F(UpdateDownloadTest, FailuresLeaveNothingBehind) {
    const std::string body = vendor::patternBytes(0, 200 * 1024);
    updatetest::WatchedPort ftp;
    ASSERT_GT(ftp.port(), 0);
    const std::string ftpUrl = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/app.exe";
    const std::string fileUrl = "file:///etc/passwd";
    const auto answer = [&body](auto change) {
        vendor::Answer a = packageAnswer(body);
        change(a);
        return a;
    };
    const DownloadFailureCase cases[] = {
        {"digest differs", packageAnswer(body + "!"), "更新包校验失败，请重新检查更新", true},
        {"not found", answer([](vendor::Answer& a) {
             a.status = 404;
             a.body = "no such package";
             a.contentType = "text/plain";
         }),
         "下载更新包失败，服务返回状态码 404"},
        {"server error without body", answer([](vendor::Answer& a) {
             a.status = 503;
             a.body.clear();
         }),
         "下载更新包失败，服务返回状态码 503"},
        {"redirect without a target", answer([](vendor::Answer& a) {
             a.status = 302;
             a.body.clear();
         }),
         "下载更新包失败，服务返回状态码 302"},
        {"body cut short", answer([&body](vendor::Answer& a) { a.cutAfter = body.size() / 2; }),
         "下载更新包失败: "},
        // Refused on the declared length: no file is made and no progress is reported.
        {"declared length above the limit", generatedPackage(kPackageLimit + 1, Length::Declared),
         "更新包过大，请重新检查版本包", false, true},
        // The first 512 MiB would pass the digest: only the length refuses it.
        {"body without length crossing the limit",
         generatedPackage(kPackageLimit + 1, Length::NotSent), "更新包过大，请重新检查版本包",
         false, false, "", limitPackageDigest()},
        {"URL without a scheme", {}, "创建下载请求失败: ", false, true, "/packages/app.exe"},
        {"ftp", {}, "下载更新包失败: ", false, true, ftpUrl},
        {"file", {}, "下载更新包失败: ", false, true, fileUrl},
        {"redirect to ftp", redirectTo(302, ftpUrl), "下载更新包失败: ", false, true},
        {"redirect to file", redirectTo(301, fileUrl), "下载更新包失败: ", false, true},
    };
    for (const DownloadFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caseUrl =
            c.askedUrl.empty() ? serve(std::string("/case/") + std::to_string(&c - cases), c.answer)
                               : c.askedUrl;
        const std::size_t before = recorder.events().size();

        const auto result = download(caseUrl, c.digest.empty() ? sha256Hex(body) : c.digest);

        ASSERT_FALSE(result.ok());
        if (c.expected.size() >= 2 && c.expected.compare(c.expected.size() - 2, 2, ": ") == 0) {
            EXPECT_TRUE(startsWith(result.error(), c.expected)) << result.error();
            EXPECT_GT(result.error().size(), c.expected.size()) << "the cause is missing";
        } else {
            EXPECT_EQ(result.error(), c.expected);
        }
        const auto events = recorder.events();
        const bool sent80 = events.size() > before && events.back().percentage() == 80;
        EXPECT_EQ(sent80, c.reaches80);
        if (c.noProgress) {
            EXPECT_EQ(events.size(), before);
        }
        expectNothingLeft();
    }
    EXPECT_FALSE(ftp.connected());
}

TEST_F(UpdateDownloadTest, UnreachableServerAndTimeOut) {
    vendor::Answer late = packageAnswer("late");
    late.delay = updatetest::kPatience;  // ends when the service stops
    const std::string slowUrl = serve("/slow", late);
    updatetest::WatchedPort silent;  // accepts the connection, never answers
    const int closedPort = [] {
        vendor::VendorService gone;
        EXPECT_TRUE(gone.start());
        const int port = gone.port();
        gone.stop();
        return port;
    }();

    settings.timeout = 300ms;
    for (const std::string& failing :
         {"http://127.0.0.1:" + std::to_string(closedPort) + "/app.exe", slowUrl,
          "http://127.0.0.1:" + std::to_string(silent.port()) + "/x"}) {
        SCOPED_TRACE(failing);
        const auto result = download(failing, sha256Hex("late"));
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(startsWith(result.error(), "下载更新包失败: ")) << result.error();
        expectNothingLeft();
    }
}

TEST_F(UpdateDownloadTest, FolderThatCannotBeMade) {
    settings.tempRoot = QDir(tempRoot.path()).filePath("missing/deeper").toStdString();
    const auto result = download(url("/app.exe"), sha256Hex("x"));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(startsWith(result.error(), "创建更新目录失败: ")) << result.error();
    EXPECT_GT(result.error().size(), std::strlen("创建更新目录失败: "));
}

TEST_F(UpdateDownloadTest, ExactlyTheLimitIsAccepted) {
    // Every read is reported that the throttle's 300 ms allow: the clock moves a second each.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    settings.now = [clock] { return *clock += 1s; };
    const auto result = download(serve("/max", generatedPackage(kPackageLimit, Length::Declared)),
                                 limitPackageDigest());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(QFileInfo(QString::fromStdString(result.value().packagePath)).size(), kPackageLimit);
    EXPECT_LE(downloadEvents().size(), 71u);  // one per percentage from 5 to 75 at most
    EXPECT_EQ(downloadEvents().back().message(), "正在下载新版本（512.0MB / 512.0MB）");
    QDir(QString::fromStdString(result.value().tempDir)).removeRecursively();
}

}  // namespace
}  // namespace fp
