/*
 * Checks saving, loading and locating the stored window layout against real files under a
 * temporary folder. The fixture points XDG_CONFIG_HOME into that folder, so the functions under
 * test resolve their path there while the tests seed, read or obstruct the same file directly.
 * Loading is held to be lenient about which keys appear but strict about how a number is written,
 * and path and file failures are compared by their full text.
 */
#include "core/state/window_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>

#include "core/files/local_files.h"
#include "file_test_support.h"

namespace fp {
namespace {

using filetest::ScopedEnv;
using filetest::TempFolder;

const char kDir[] = "tovrel_auth";

class WindowLayoutStore : public ::testing::Test {
  protected:
    // Must stay declared before config: members are initialised in declaration order, and config's
    // initialiser calls temp.path().
    TempFolder temp;
    // A configuration directory that does not exist yet, as on a first start.
    ScopedEnv config{"XDG_CONFIG_HOME", temp.path("config")};

    std::string folder() const { return temp.path("config/tovrel_auth"); }
    std::string file() const { return folder() + "/window_layout.json"; }
    void writeLayoutFile(const std::string& content) {
        // A failed ASSERT returns from this helper only, so the calling test would carry on after
        // the failure is recorded.
        ASSERT_TRUE(makeDirectories(folder()).ok());
        temp.write("config/tovrel_auth/window_layout.json", content);
    }
};

TEST_F(WindowLayoutStore, FirstStartCreatesTheFolderThenFailsOnTheMissingFile) {
    // The umask belongs to the whole process. It is fixed for this one call so that new folders
    // get 0777 & ~022 = 0755, and put back before the first ASSERT can leave the test.
    const mode_t mask = ::umask(022);
    auto loaded = loadWindowLayout(kDir);
    ::umask(mask);
    ASSERT_FALSE(loaded.ok());
    // The error comes from opening the file, not from finding its folder: loading has already
    // created both directory levels by then, as the permission checks below show.
    EXPECT_EQ(loaded.error(), "open " + file() + ": No such file or directory");
    EXPECT_EQ(filetest::permissionBits(temp.path("config")), 0755u);
    EXPECT_EQ(filetest::permissionBits(folder()), 0755u);
    auto path = windowLayoutPath(kDir);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path.value(), file());
}

TEST_F(WindowLayoutStore, SavesTheExactIndentedFormAndLoadsItBack) {
    // The texts pin key order, two-space indent and the absence of a final newline. The last case
    // shows that the store passes on any 64-bit value, including a zero width and a negative
    // height; judging sizes is left to the placement code.
    const struct {
        WindowLayout layout;
        const char* text;
    } cases[] = {
        {{100, 80, 1251, 864},
         "{\n  \"x\": 100,\n  \"y\": 80,\n  \"width\": 1251,\n  \"height\": 864\n}"},
        {{-8, -8, 1300, 900},
         "{\n  \"x\": -8,\n  \"y\": -8,\n  \"width\": 1300,\n  \"height\": 900\n}"},
        {{INT64_MIN, INT64_MAX, 0, -1},
         "{\n  \"x\": -9223372036854775808,\n  \"y\": 9223372036854775807,\n  \"width\": 0,\n"
         "  \"height\": -1\n}"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(saveWindowLayout(kDir, c.layout).ok());
        // The fallback text makes a missing file differ visibly from an empty one in the failure
        // message.
        EXPECT_EQ(filetest::readFile(file()).value_or("<none>"), c.text);
        auto loaded = loadWindowLayout(kDir);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(loaded.value().X, c.layout.X);
        EXPECT_EQ(loaded.value().Y, c.layout.Y);
        EXPECT_EQ(loaded.value().Width, c.layout.Width);
        EXPECT_EQ(loaded.value().Height, c.layout.Height);
    }
    EXPECT_EQ(filetest::permissionBits(file()), 0644u);
}

TEST_F(WindowLayoutStore, SaveReplacesALongerFileAndLeavesNoTemporaryFiles) {
    // The old file is 4098 bytes, far longer than the new one, so overwriting it in place without
    // truncating would leave old bytes behind the closing brace.
    writeLayoutFile(std::string(4096, ' ') + "{}");
    ASSERT_TRUE(saveWindowLayout(kDir, {1, 2, 3, 4}).ok());
    EXPECT_EQ(filetest::readFile(file()).value_or(""),
              "{\n  \"x\": 1,\n  \"y\": 2,\n  \"width\": 3,\n  \"height\": 4\n}");
    auto entries = listDirectory(folder());
    ASSERT_TRUE(entries.ok());
    // A leftover temporary file would be a second entry. The ASSERT also guards the index below.
    ASSERT_EQ(entries.value().size(), 1u);
    EXPECT_EQ(entries.value()[0].name, "window_layout.json");
}

TEST_F(WindowLayoutStore, ReadsHandWrittenFilesLeniently) {
    // Keys match in any letter case, unknown keys are skipped whatever their type, and an absent
    // or null field stays 0. A file holding just null therefore loads as four zeros.
    const struct {
        const char* text;
        WindowLayout want;
    } cases[] = {
        {R"({"height": 4, "width": 3, "y": 2, "x": 1})", {1, 2, 3, 4}},
        {R"({"x": 1, "y": 2, "width": 3, "height": 4, "maximised": true})", {1, 2, 3, 4}},
        {R"({"X": 1, "Y": 2, "Width": 1300, "HEIGHT": 900})", {1, 2, 1300, 900}},
        {R"({"x": 10, "y": 20})", {10, 20, 0, 0}},
        {R"({"x": null, "y": 5, "width": null, "height": null})", {0, 5, 0, 0}},
        {R"({"WIDTH": 5, "width": 7, "Width": 9})", {0, 0, 9, 0}},  // the last spelling wins
        {R"({"note": "x", "extra": {"width": "no"}, "list": [1.5, "a"], "f": 2.5, "width": 1})",
         {0, 0, 1, 0}},
        {R"({"x": -0, "width": -9223372036854775808})", {0, 0, INT64_MIN, 0}},
        {"\xEF\xBB\xBF{\"width\": 2}", {0, 0, 2, 0}},  // a byte-order mark from a Windows editor
        {" \n{}\n ", {0, 0, 0, 0}},
        {"null", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        writeLayoutFile(c.text);
        auto loaded = loadWindowLayout(kDir);
        ASSERT_TRUE(loaded.ok()) << c.text << ": " << loaded.error();
        EXPECT_EQ(loaded.value().X, c.want.X) << c.text;
        EXPECT_EQ(loaded.value().Y, c.want.Y) << c.text;
        EXPECT_EQ(loaded.value().Width, c.want.Width) << c.text;
        EXPECT_EQ(loaded.value().Height, c.want.Height) << c.text;
    }
}

// A file that is no layout means no remembered layout: the window gets its computed size.
TEST_F(WindowLayoutStore, RejectsValuesThatAreNotWhole64BitNumbersAndTextThatIsNoObject) {
    // The spelling of a number decides, not its value: 1300.0 and 1e3 are refused although both
    // are whole. The two long numbers lie one past INT64_MAX and one below INT64_MIN. An empty
    // file fails, unlike one holding null.
    for (const char* text :
         {R"({"width": 1300.5})", R"({"width": 1300.0})", R"({"height": 1e3})",
          R"({"x": 9223372036854775808})", R"({"y": -9223372036854775809})", R"({"Width": "1300"})",
          R"({"x": true})", R"({"x": [1]})", R"({"x": {}})", R"([1, 2, 3, 4])", "1300",
          R"({"width": 1,})", "", "{", R"({"x": 1} {"x": 2})"}) {
        writeLayoutFile(text);
        EXPECT_FALSE(loadWindowLayout(kDir).ok()) << text;
    }
}

TEST_F(WindowLayoutStore, ReportsFolderAndFileFailuresWithTheirTexts) {
    // The configuration directory itself must be absolute.
    {
        // Overrides the fixture's value for this block only; the last two blocks rely on the
        // fixture's directory again.
        ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
        auto loaded = loadWindowLayout(kDir);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), "读取系统配置目录失败: relative path relative/config");
        auto saved = saveWindowLayout(kDir, {});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), loaded.error());
    }
    // Without $XDG_CONFIG_HOME, $HOME/.config is used.
    {
        ScopedEnv unset("XDG_CONFIG_HOME", "");
        // Keeps the fallback path inside the temporary folder instead of the real home directory.
        ScopedEnv home("HOME", temp.path("home"));
        ASSERT_TRUE(saveWindowLayout(kDir, {1, 2, 3, 4}).ok());
        EXPECT_TRUE(filetest::exists(temp.path("home/.config/tovrel_auth/window_layout.json")));
    }
    // A file where the program folder should be.
    temp.mkdir("config");
    temp.write("config/tovrel_auth", "not a folder");
    // Loading and saving both prepare the folder first, so they must fail with the same text.
    for (bool save : {false, true}) {
        const std::string error =
            save ? saveWindowLayout(kDir, {}).error() : loadWindowLayout(kDir).error();
        EXPECT_EQ(error, "创建配置目录失败: mkdir " + folder() + ": Not a directory");
    }
    // A folder where the layout file should be.
    ::unlink(folder().c_str());
    temp.mkdir("config/tovrel_auth");
    temp.mkdir("config/tovrel_auth/window_layout.json");
    // On Linux a directory can be opened for reading and only the read fails, hence "read" here
    // where a missing file gives "open".
    EXPECT_EQ(loadWindowLayout(kDir).error(), "read " + file() + ": Is a directory");
    EXPECT_EQ(saveWindowLayout(kDir, {}).error(),
              "open " + file() + ": Filename refers to a directory");
}

}  // namespace
}  // namespace fp
