/*
 * Checks how the device identifier and the last seen publication time are loaded, created, saved
 * and updated in a JSON file. Each test that touches the disk works in its own configuration home,
 * often writes the file by hand first, and then compares both the returned state and the bytes on
 * disk. Loading may also write: a missing or blank identifier is replaced and stored, while
 * content that cannot be parsed is reported and left alone. Errors are matched by their leading
 * text, which tells the failing step.
 */
#include "core/state/auth_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "service_test_support.h"

namespace fp {
namespace {

using servicetest::kTestConfigDir;
using servicetest::readFile;
using servicetest::ScopedConfigHome;
using servicetest::startsWith;
using servicetest::writeFile;

bool isDeviceID(const std::string& id) {
    static const std::regex form("^device-[0-9a-f]{32}$");
    return std::regex_match(id, form);
}

// The exact bytes a save produces: two-space indent, fixed key order, no final newline. Values are
// inserted without escaping, so pass only text that needs none.
std::string fileForm(const std::string& id, const std::string& seen) {
    return "{\n  \"deviceId\": \"" + id + "\",\n  \"lastSeenPublishedAt\": \"" + seen + "\"\n}";
}

unsigned modeOf(const std::string& path) {
    // Zeroed first, so a path that cannot be examined reads as mode 0 and fails the comparison.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(AuthState, RandomDeviceIDHasTheFormAndDiffers) {
    const std::string a = randomDeviceID();
    const std::string b = randomDeviceID();
    // 7 characters of "device-" plus 32 hex digits make 39.
    EXPECT_EQ(a.size(), 39u);
    EXPECT_TRUE(isDeviceID(a)) << a;
    EXPECT_TRUE(isDeviceID(b)) << b;
    EXPECT_NE(a, b);
}

TEST(AuthState, FirstStartCreatesFolderAndFileThenKeepsTheIdentifier) {
    ScopedConfigHome home;
    // The folder must be absent at the start, or the test would not show that loading creates it.
    ASSERT_FALSE(QDir(home.programFolder()).exists());

    auto first = loadOrCreateAuthState(kTestConfigDir);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(isDeviceID(first.value().DeviceID)) << first.value().DeviceID;
    EXPECT_EQ(first.value().LastSeenPublishedAt, "");
    EXPECT_EQ(readFile(home.statePath()), fileForm(first.value().DeviceID, ""));
    EXPECT_EQ(modeOf(home.programFolder().toStdString()), 0755u);
    EXPECT_EQ(modeOf(home.statePath()), 0644u);

    // The second load must read the stored identifier; making a new one would give the same
    // machine another identity at each start.
    auto second = loadOrCreateAuthState(kTestConfigDir);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second.value().DeviceID, first.value().DeviceID);
}

TEST(AuthState, PathIsInTheProgramFolder) {
    ScopedConfigHome home;
    auto path = authStatePath(kTestConfigDir);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path.value(), home.statePath());
    // Asking for the path is enough to create the folder, even though no state has been saved.
    EXPECT_TRUE(QDir(home.programFolder()).exists());
}

// Contents that load without error; `kept` tells whether the load leaves the file as it was.
TEST(AuthState, LoadsExistingContent) {
    struct Case {
        const char* name;
        std::string content;
        std::string wantId;  // empty: a fresh identifier is expected
        std::string wantSeen;
        bool kept;
    };
    // An identifier of white space alone, the ideographic space included, counts as missing, but
    // one with other text keeps its surrounding spaces. Keys match in any letter case, so
    // "deviceid" and "deviceId" are the same key and the later value, "b", is used.
    const std::vector<Case> cases = {
        {"blank file", " \n\t \r\n", "", "", false},
        {"blank id keeps the time", R"({"deviceId": "  ", "lastSeenPublishedAt": "2026-05-01"})",
         "", "2026-05-01", false},
        {"ideographic-space id", "{\"deviceId\": \"\u3000\"}", "", "", false},
        {"null id", R"({"deviceId": null, "lastSeenPublishedAt": "t"})", "", "t", false},
        {"top-level null", "null", "", "", false},
        {"keys in any case, extra keys",
         R"({"extra": [1, 2], "LASTSEENPUBLISHEDAT": "x", "DeviceId": "device-abc"})", "device-abc",
         "x", true},
        {"id returned as stored", R"({"deviceId": "  device-x  "})", "  device-x  ", "", true},
        {"later key wins", R"({"deviceid": "a", "deviceId": "b"})", "b", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome home;
        writeFile(home.statePath(), c.content);
        auto loaded = loadOrCreateAuthState(kTestConfigDir);
        ASSERT_TRUE(loaded) << loaded.error();
        // A generated identifier cannot be known beforehand, so only its form is checked.
        if (c.wantId.empty()) {
            EXPECT_TRUE(isDeviceID(loaded.value().DeviceID)) << loaded.value().DeviceID;
        } else {
            EXPECT_EQ(loaded.value().DeviceID, c.wantId);
        }
        EXPECT_EQ(loaded.value().LastSeenPublishedAt, c.wantSeen);
        if (c.kept) {
            // With a usable identifier nothing is rewritten, so extra keys and the original
            // spacing survive a load.
            EXPECT_EQ(readFile(home.statePath()), c.content);
        } else {
            // Storing a fresh identifier rewrites the whole file but carries the time over: the
            // null-id case ends with a new identifier and still "t".
            EXPECT_EQ(readFile(home.statePath()), fileForm(loaded.value().DeviceID, c.wantSeen));
        }
    }
}

TEST(AuthState, SaveWritesTheExactFormAndDropsUnknownKeys) {
    ScopedConfigHome home;
    writeFile(home.statePath(), R"({"deviceId": "device-1", "extra": true})");
    auto loaded = loadOrCreateAuthState(kTestConfigDir);
    ASSERT_TRUE(loaded) << loaded.error();
    AuthState state = loaded.value();
    state.LastSeenPublishedAt = "2026-06-01 08:00 \"发布\"";
    ASSERT_TRUE(saveAuthState(kTestConfigDir, state));
    EXPECT_EQ(readFile(home.statePath()),
              "{\n  \"deviceId\": \"device-1\",\n  \"lastSeenPublishedAt\": \"2026-06-01 08:00 "
              "\\\"发布\\\"\"\n}");
}

// Wrong types and trailing text are errors, unlike null or blank values, which load. Replacing
// such a file would lose an identifier that might still be recovered by hand.
TEST(AuthState, BrokenFileFailsEveryLoadAndStaysUnchanged) {
    const std::vector<std::string> contents = {R"({"deviceId": )",
                                               "[]",
                                               R"({"deviceId": 5})",
                                               R"("device-1")",
                                               R"({"deviceId": "a"} trailing)",
                                               R"({"lastSeenPublishedAt": false})"};
    for (const auto& content : contents) {
        SCOPED_TRACE(content);
        ScopedConfigHome home;
        writeFile(home.statePath(), content);
        // Loaded twice, because a first failure that reset the file would let the second attempt
        // succeed with a new identifier.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto loaded = loadOrCreateAuthState(kTestConfigDir);
            ASSERT_FALSE(loaded);
            EXPECT_TRUE(startsWith(loaded.error(), "解析授权文件失败: ")) << loaded.error();
            // Longer than the prefix, so the parser's own detail must follow it.
            EXPECT_GT(loaded.error().size(), std::string("解析授权文件失败: ").size());
        }
        EXPECT_EQ(readFile(home.statePath()), content);
    }
}

TEST(AuthState, FolderAndFileFailures) {
    {
        SCOPED_TRACE("state file is a folder");
        ScopedConfigHome home;
        // Creates a folder at the path of the state file itself, so the program folder exists and
        // only reading or writing the file can fail.
        QDir().mkpath(QString::fromStdString(home.statePath()));
        auto loaded = loadOrCreateAuthState(kTestConfigDir);
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(startsWith(loaded.error(), "读取授权文件失败: ")) << loaded.error();
        EXPECT_FALSE(saveAuthState(kTestConfigDir, AuthState{"device-1", ""}));
    }
    {
        SCOPED_TRACE("configuration directory is a file");
        ScopedConfigHome home;
        const std::string base = QDir(home.home()).filePath("plain-file").toStdString();
        // A plain file stands where the configuration directory should be, so no program folder
        // can be created below it. Load and save both stop at that step and give the same prefix.
        writeFile(base, "x");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(base));
        for (const auto& error : {loadOrCreateAuthState(kTestConfigDir).error(),
                                  saveAuthState(kTestConfigDir, AuthState{}).error()}) {
            EXPECT_TRUE(startsWith(error, "创建授权目录失败: ")) << error;
        }
    }
    {
        SCOPED_TRACE("relative configuration directory");
        ScopedConfigHome home;
        // A relative value is refused outright instead of being resolved against the working
        // directory.
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        auto loaded = loadOrCreateAuthState(kTestConfigDir);
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(startsWith(loaded.error(), "读取系统配置目录失败: ")) << loaded.error();
    }
}

TEST(AuthState, TextThatIsNotUtf8CannotBeSaved) {
    ScopedConfigHome home;
    // The byte 0xFF cannot occur in UTF-8. The failure comes at serialization, before anything is
    // written, so no state file appears.
    auto saved = saveAuthState(kTestConfigDir, AuthState{"device-\xff", ""});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(startsWith(saved.error(), "序列化授权状态失败: ")) << saved.error();
    EXPECT_FALSE(readFile(home.statePath()));
}

// Twelve loads start with no file, and the one that creates it must decide the identifier for the
// rest. Without that, a caller could hold an identifier that is no longer on disk. Five rounds
// give the race more chances to show.
TEST(AuthState, ConcurrentFirstLoadsAgreeOnOneIdentifier) {
    for (int round = 0; round < 5; ++round) {
        ScopedConfigHome home;
        constexpr int kThreads = 12;
        std::vector<std::string> ids(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&ids, i] {
                auto loaded = loadOrCreateAuthState(kTestConfigDir);
                // Each thread writes only its own element, so no lock is needed. An error takes
                // the place of the identifier, so a single failed load makes the set larger than
                // one.
                ids[i] = loaded ? loaded.value().DeviceID : "error: " + loaded.error();
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0];
        // Needed as well as the set check, which would also pass if all threads failed with the
        // same text.
        EXPECT_TRUE(isDeviceID(ids[0])) << ids[0];
        EXPECT_EQ(readFile(home.statePath()), fileForm(ids[0], ""));
    }
}

TEST(AuthState, UpdateKeepsTheIdentifierOnDisk) {
    ScopedConfigHome home;
    writeFile(home.statePath(), fileForm("device-disk", "old"));
    // The caller's copy may be stale: the file holds device-disk, the caller passes device-loaded,
    // and the file's identifier is the one kept. The change is applied to the result before it is
    // saved.
    ASSERT_TRUE(updateAuthState(kTestConfigDir, AuthState{"device-loaded", "old"},
                                [](AuthState& s) { s.LastSeenPublishedAt = "new"; }));
    EXPECT_EQ(readFile(home.statePath()), fileForm("device-disk", "new"));

    // The file vanished since the caller loaded it: the caller's identifier is written back.
    QFile::remove(QString::fromStdString(home.statePath()));
    ASSERT_TRUE(updateAuthState(kTestConfigDir, AuthState{"device-loaded", ""},
                                [](AuthState& s) { s.LastSeenPublishedAt = "newer"; }));
    EXPECT_EQ(readFile(home.statePath()), fileForm("device-loaded", "newer"));
}

}  // namespace
}  // namespace fp
