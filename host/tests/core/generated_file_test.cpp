#include "core/generated_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "core/base64.h"
#include "core/local_files.h"
#include "file_test_support.h"

namespace fp {
namespace {

using filetest::ScriptedDialogs;
using filetest::TempFolder;

TEST(Base64, EncodesStandardPadded) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xFB\xFF\x00", 3), "+/8A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        auto back = base64Decode(c.text);
        ASSERT_TRUE(back.ok()) << c.text;
        EXPECT_EQ(back.value(), c.bytes);
    }
}

TEST(Base64, DecodesStrictlySkippingOnlyLineBreaks) {
    const struct {
        const char* text;
        const char* bytes;  // nullptr: fails with error
        const char* error;
    } cases[] = {
        {"Zm9v\r\nYmFy\n", "foobar", nullptr},
        {"Zm\n9v", "foo", nullptr},
        {"Zg=\n=", "f", nullptr},
        {"Zh==", "f", nullptr},  // stray bits after the last byte are tolerated
        {"Zg", nullptr, "illegal base64 data at input byte 0"},
        {"Zm9vYg", nullptr, "illegal base64 data at input byte 4"},
        {"Zg=", nullptr, "illegal base64 data at input byte 3"},
        {"Zm9vY", nullptr, "illegal base64 data at input byte 4"},
        {"Z===", nullptr, "illegal base64 data at input byte 1"},
        {"Zg==Zg==", nullptr, "illegal base64 data at input byte 4"},
        {"Zm8=\nx", nullptr, "illegal base64 data at input byte 5"},
        {"Zm9v YmFy", nullptr, "illegal base64 data at input byte 4"},
        {"Zm9v\tYmFy", nullptr, "illegal base64 data at input byte 4"},
        {"Zm9-", nullptr, "illegal base64 data at input byte 3"},  // URL alphabet is not taken
        {"Zm9_", nullptr, "illegal base64 data at input byte 3"},
        {"Zg=x", nullptr, "illegal base64 data at input byte 2"},
        {"====", nullptr, "illegal base64 data at input byte 0"},
    };
    for (const auto& c : cases) {
        auto decoded = base64Decode(c.text);
        if (c.bytes) {
            ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
            EXPECT_EQ(decoded.value(), c.bytes) << c.text;
        } else {
            ASSERT_FALSE(decoded.ok()) << c.text;
            EXPECT_EQ(decoded.error(), c.error) << c.text;
        }
    }
}

TEST(GeneratedFileSave, OffersOneFilterByKind) {
    const struct {
        const char* kind;
        const char* display;
        const char* pattern;
        const char* suffix;
    } cases[] = {
        {"pdf", "PDF 文件", "*.pdf", "pdf"},     {" PDF ", "PDF 文件", "*.pdf", "pdf"},
        {"\tPng\n", "PNG 图片", "*.png", "png"}, {"XLSX", "Excel 文件", "*.xlsx", "xlsx"},
        {"jpg", "所有文件", "*.*", ""},          {"", "所有文件", "*.*", ""},
        {"pdf x", "所有文件", "*.*", ""},
    };
    for (const auto& c : cases) {
        ScriptedDialogs dialogs;
        ASSERT_TRUE(saveGeneratedFile(dialogs, "QUJD", "合并发票 ", c.kind).ok());
        ASSERT_EQ(dialogs.saveRequests.size(), 1u);
        const SaveFileRequest& r = dialogs.saveRequests[0];
        EXPECT_EQ(r.title, "保存文件");
        EXPECT_EQ(r.defaultName, "合并发票 ") << "shown exactly as passed";
        EXPECT_EQ(r.filter.displayName, c.display) << c.kind;
        EXPECT_EQ(r.filter.pattern, c.pattern) << c.kind;
        EXPECT_EQ(r.defaultSuffix, c.suffix) << c.kind;
    }
}

TEST(GeneratedFileSave, BadContentFailsBeforeAnyDialog) {
    const struct {
        const char* content;
        const char* error;
    } cases[] = {
        {"", "缺少待保存的文件内容"},
        {"  \r\n\t \n", "缺少待保存的文件内容"},
        {"\xE3\x80\x80", "缺少待保存的文件内容"},
        {"QUJD!", "illegal base64 data at input byte 4"},
        {" QUI ", "illegal base64 data at input byte 0"},  // offsets count from the trimmed text
        {"data:application/pdf;base64,QUJD", "illegal base64 data at input byte 4"},
    };
    for (const auto& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.saveAnswer = std::string("/nonexistent/never-written");
        auto saved = saveGeneratedFile(dialogs, c.content, "a.pdf", "pdf");
        ASSERT_FALSE(saved.ok()) << c.content;
        EXPECT_EQ(saved.error(), c.error) << c.content;
        EXPECT_TRUE(dialogs.saveRequests.empty()) << c.content;
    }
}

class GeneratedFileWrite : public ::testing::Test {
  protected:
    std::vector<std::string> folderNames(const std::string& folder) {
        std::vector<std::string> names;
        auto entries = listDirectory(folder);
        if (entries) {
            for (const auto& e : entries.value()) names.push_back(e.name);
        }
        return names;
    }

    TempFolder temp;
    ScriptedDialogs dialogs;
};

TEST_F(GeneratedFileWrite, WritesExactlyTheDecodedBytes) {
    const std::string bytes("%PDF-1.7\n\x00\xFF\xFE end", 17);
    const std::string target = temp.path("merged.pdf");
    dialogs.saveAnswer = target;
    const std::string content = " \n" + base64Encode(bytes) + "\r\n ";
    ASSERT_TRUE(saveGeneratedFile(dialogs, content, "merged.pdf", "pdf").ok());
    EXPECT_EQ(filetest::readFile(target).value_or(""), bytes);
    EXPECT_EQ(filetest::permissionBits(target), 0644u);
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"merged.pdf"});
}

TEST_F(GeneratedFileWrite, ReplacesAnExistingFileWhole) {
    const std::string target = temp.write("list.xlsx", std::string(10000, 'o'));
    ::chmod(target.c_str(), 0600);
    dialogs.saveAnswer = target;
    ASSERT_TRUE(saveGeneratedFile(dialogs, base64Encode("new"), "list.xlsx", "xlsx").ok());
    EXPECT_EQ(filetest::readFile(target).value_or(""), "new");
    EXPECT_EQ(filetest::permissionBits(target), 0600u) << "a replaced file keeps its mode";
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"list.xlsx"});
}

TEST_F(GeneratedFileWrite, WritesThroughALinkToItsTarget) {
    const std::string real = temp.write("real.pdf", "old");
    const std::string link = temp.path("link.pdf");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    dialogs.saveAnswer = link;
    ASSERT_TRUE(saveGeneratedFile(dialogs, base64Encode("new"), "a.pdf", "pdf").ok());
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(filetest::readFile(real).value_or(""), "new");
}

TEST_F(GeneratedFileWrite, CancelSucceedsWithoutWriting) {
    for (const char* answer : {"", "   ", "\t\n"}) {
        dialogs.saveAnswer = std::string(answer);
        EXPECT_TRUE(saveGeneratedFile(dialogs, base64Encode("x"), "a.pdf", "pdf").ok());
    }
    EXPECT_TRUE(folderNames(temp.path()).empty());
    EXPECT_EQ(dialogs.saveRequests.size(), 3u);
}

TEST_F(GeneratedFileWrite, DialogFailureIsWrapped) {
    dialogs.saveAnswer = Error{"window is gone"};
    auto saved = saveGeneratedFile(dialogs, base64Encode("x"), "a.pdf", "pdf");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "打开保存对话框失败: window is gone");
}

TEST_F(GeneratedFileWrite, WriteFailuresPassThePlatformTextAndLeaveNothing) {
    const std::string noFolder = temp.path("missing/out.pdf");
    const std::string folderTarget = temp.mkdir("taken.pdf");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {noFolder, "open " + noFolder + ": No such file or directory"},
        {folderTarget, "open " + folderTarget + ": Is a directory"},
    };
    for (const auto& c : cases) {
        dialogs.saveAnswer = c.path;
        auto saved = saveGeneratedFile(dialogs, base64Encode("x"), "out.pdf", "pdf");
        ASSERT_FALSE(saved.ok()) << c.path;
        EXPECT_EQ(saved.error(), c.error);
    }
    EXPECT_FALSE(filetest::exists(temp.path("missing")));
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"taken.pdf"});
    EXPECT_TRUE(folderNames(folderTarget).empty());
}

// A file-size limit makes the write itself fail part-way, even for root.
TEST_F(GeneratedFileWrite, AFailedWriteLeavesTheOldFileIntact) {
    const std::string old = std::string(100, 'o');
    const std::string target = temp.write("keep.pdf", old);
    dialogs.saveAnswer = target;

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = saveGeneratedFile(dialogs, base64Encode(std::string(20000, 'n')), "k.pdf", "pdf");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "write " + target + ": File too large");
    EXPECT_EQ(filetest::readFile(target).value_or(""), old);
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"keep.pdf"});
}

}  // namespace
}  // namespace fp
