#include "core/state/preferences.h"

#include <gtest/gtest.h>

#include "core/files/local_files.h"
#include "file_test_support.h"

namespace fp {
namespace {

using filetest::ScopedEnv;
using filetest::TempFolder;
using Json = nlohmann::ordered_json;

const char kDir[] = "tovrel_auth";

class PreferencesStore : public ::testing::Test {
  protected:
    TempFolder temp;
    ScopedEnv config{"XDG_CONFIG_HOME", temp.path("config")};

    std::string file() const { return temp.path("config/tovrel_auth/preferences.json"); }
    void writeFile(const std::string& content) {
        ASSERT_TRUE(makeDirectories(temp.path("config/tovrel_auth")).ok());
        temp.write("config/tovrel_auth/preferences.json", content);
    }
};

TEST_F(PreferencesStore, MissingFileOrKeyIsNothing) {
    auto missing = loadPreference(kDir, "teamLedger");
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing.value().has_value());
    writeFile("  \n");
    auto blank = loadPreference(kDir, "teamLedger");
    ASSERT_TRUE(blank.ok()) << blank.error();
    EXPECT_FALSE(blank.value().has_value());
}

TEST_F(PreferencesStore, UpdatesOneKeyAndKeepsEveryOtherInPlace) {
    writeFile(R"({"layout": {"grid": [2, 1]}, "TeamLedger": {"host": "old"}, "later": 1})");
    const Json team = {{"host", "db.example"}, {"port", 5432}};
    ASSERT_TRUE(savePreference(kDir, "teamLedger", team).ok());
    EXPECT_EQ(filetest::readFile(file()).value_or(""),
              "{\n  \"layout\": {\n    \"grid\": [\n      2,\n      1\n    ]\n  },\n"
              "  \"teamLedger\": {\n    \"host\": \"db.example\",\n    \"port\": 5432\n  },\n"
              "  \"later\": 1\n}");
    auto read = loadPreference(kDir, "TEAMLEDGER");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().value_or(Json()), team);

    ASSERT_TRUE(savePreference(kDir, "teamLedger", nullptr).ok());
    EXPECT_EQ(filetest::readFile(file()).value_or(""),
              "{\n  \"layout\": {\n    \"grid\": [\n      2,\n      1\n    ]\n  },\n"
              "  \"later\": 1\n}");
    ASSERT_TRUE(savePreference(kDir, "added", "x").ok());
    EXPECT_EQ(loadPreference(kDir, "added").value().value_or(Json()), "x");
}

TEST_F(PreferencesStore, BrokenFileFailsAndIsNeverOverwritten) {
    for (const char* content : {"{\"teamLedger\": ", "[1, 2]", "\"text\""}) {
        writeFile(content);
        auto read = loadPreference(kDir, "teamLedger");
        ASSERT_FALSE(read.ok()) << content;
        EXPECT_EQ(read.error().rfind("解析设置文件失败: ", 0), 0u) << read.error();
        auto saved = savePreference(kDir, "teamLedger", Json::object());
        ASSERT_FALSE(saved.ok()) << content;
        EXPECT_EQ(filetest::readFile(file()).value_or(""), content);
    }
}

}  // namespace
}  // namespace fp
