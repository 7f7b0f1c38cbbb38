/*
 * Checks the path from Base64 text to a file on disk: the content is decoded first, then a save
 * dialog is asked for a target, then the bytes are written there. The dialogs are scripted, so a
 * test sets the answer beforehand and can read what was asked afterwards. Bad content must stop
 * the process before a dialog appears, and a blank answer counts as a cancel that succeeds. Write
 * tests also list the folder, to show that neither success nor failure leaves an extra file
 * behind.
 */
#include "core/files/generated_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <csignal>
#include <optional>

#include "core/files/local_files.h"
#include "file_test_support.h"

namespace fp {
namespace {

using filetest::ScriptedDialogs;
using filetest::TempFolder;

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

TEST(GeneratedFileSave, ContentIsStrictStandardBase64WithLineBreaksSkipped) {
    // Line breaks are skipped even inside the padding, so "Zg=\n=" still gives "f", but a space or
    // tab between characters is refused. Nothing may follow the padding. "+/8A" decodes to three
    // bytes ending in zero, which is why that expected string is built with a length.
    const struct {
        const char* content;
        std::optional<std::string> bytes;  // none: refused before any dialog
    } cases[] = {
        {"Zm9v\r\nYmFy\n", "foobar"},
        {"Zm\n9v", "foo"},
        {"Zg=\n=", "f"},
        {"+/8A", std::string("\xFB\xFF\x00", 3)},
        {"Zg", std::nullopt},  // the closing "=" are required
        {"Zm9vY", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zm9v YmFy", std::nullopt},
        {"Zm9v\tYmFy", std::nullopt},
        {"Zm9-", std::nullopt},  // the URL alphabet is not taken
        {"Zm9_", std::nullopt},
        {"Zg=x", std::nullopt},
        {"====", std::nullopt},
        {"QUJD!", std::nullopt},
        {"data:application/pdf;base64,QUJD", std::nullopt},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        ScriptedDialogs dialogs;
        // A writable target, so content accepted by mistake would be saved and the case would
        // fail.
        dialogs.saveAnswer = temp.path("out.bin");
        auto saved = saveGeneratedFile(dialogs, c.content, "out.bin", "");
        if (c.bytes) {
            ASSERT_TRUE(saved.ok()) << c.content << ": " << saved.error();
            EXPECT_EQ(filetest::readFile(temp.path("out.bin")), c.bytes) << c.content;
        } else {
            ASSERT_FALSE(saved.ok()) << c.content;
            EXPECT_EQ(saved.error(), "文件内容不是有效的 Base64 编码") << c.content;
            EXPECT_TRUE(dialogs.saveRequests.empty()) << c.content;
        }
    }
}

TEST(GeneratedFileSave, OffersOneFilterByKind) {
    // The kind is trimmed and compared without regard to case: " PDF " gives the PDF filter.
    // Anything else, such as "jpg" or "pdf x", falls back to all files with no default suffix.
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
        // The scripted answer is empty by default, which is a cancel, so the call succeeds without
        // touching the disk.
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

TEST(GeneratedFileSave, TheDefaultNameIsANameNeverAPlace) {
    // Only the part after the last slash, backslash or drive colon is offered: "C:x.pdf" becomes
    // "x.pdf". A name ending in a separator or in ".." leaves nothing, and the dialog opens with
    // an empty name.
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"发票_2024.pdf", "发票_2024.pdf"},
        {"../../etc/cron.d/job", "job"},
        {"/tmp/x.pdf", "x.pdf"},
        {"C:\\Windows\\x.xlsx", "x.xlsx"},
        {"C:x.pdf", "x.pdf"},
        {"..", ""},
        {"a/..", ""},
        {"folder/", ""},
    };
    for (const auto& c : cases) {
        ScriptedDialogs dialogs;
        ASSERT_TRUE(saveGeneratedFile(dialogs, "QUJD", c.given, "pdf").ok());
        ASSERT_EQ(dialogs.saveRequests.size(), 1u);
        EXPECT_EQ(dialogs.saveRequests[0].defaultName, c.shown) << c.given;
    }
}

TEST(GeneratedFileSave, BadContentFailsBeforeAnyDialog) {
    // Blank content is reported as missing, not as invalid. In the last case the outer spaces are
    // trimmed and the "!" then makes it invalid.
    const struct {
        const char* content;
        const char* error;
    } cases[] = {
        {"", "缺少待保存的文件内容"},
        {"  \r\n\t \n", "缺少待保存的文件内容"},
        {"\xE3\x80\x80", "缺少待保存的文件内容"},
        {" QUJD! ", "文件内容不是有效的 Base64 编码"},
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

// Gives each write test its own empty folder and dialogs, so a listing shows only what that test
// left there.
class GeneratedFileWrite : public ::testing::Test {
  protected:
    std::vector<std::string> folderNames(const std::string& folder) {
        std::vector<std::string> names;
        auto entries = listDirectory(folder);
        // A folder that cannot be listed gives the same empty result as an empty one.
        if (entries) {
            for (const auto& e : entries.value()) names.push_back(e.name);
        }
        return names;
    }

    TempFolder temp;
    ScriptedDialogs dialogs;
};

TEST_F(GeneratedFileWrite, WritesExactlyTheDecodedBytes) {
    // The length is given because of the zero byte inside. 9 + 3 + 4 characters make 16, and 17
    // takes in the literal's closing zero as well, so the data also ends in a zero byte.
    const std::string bytes("%PDF-1.7\n\x00\xFF\xFE end", 17);
    const std::string target = temp.path("merged.pdf");
    dialogs.saveAnswer = target;
    // White space around the whole content is allowed, in contrast to spaces inside it.
    const std::string content = " \n" + base64(bytes) + "\r\n ";
    ASSERT_TRUE(saveGeneratedFile(dialogs, content, "merged.pdf", "pdf").ok());
    EXPECT_EQ(filetest::readFile(target).value_or(""), bytes);
    EXPECT_EQ(filetest::permissionBits(target), 0644u);
    // The target is the only entry, so any helper file used while writing must be gone by now.
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"merged.pdf"});
}

TEST_F(GeneratedFileWrite, ReplacesAnExistingFileWhole) {
    // Far longer than the new content, so a write that did not cut the file would leave old bytes
    // at the end. Mode 0600 differs from the 0644 of a new file, which makes a lost mode visible.
    const std::string target = temp.write("list.xlsx", std::string(10000, 'o'));
    ::chmod(target.c_str(), 0600);
    dialogs.saveAnswer = target;
    ASSERT_TRUE(saveGeneratedFile(dialogs, base64("new"), "list.xlsx", "xlsx").ok());
    EXPECT_EQ(filetest::readFile(target).value_or(""), "new");
    EXPECT_EQ(filetest::permissionBits(target), 0600u) << "a replaced file keeps its mode";
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"list.xlsx"});
}

TEST_F(GeneratedFileWrite, WritesThroughALinkToItsTarget) {
    const std::string real = temp.write("real.pdf", "old");
    const std::string link = temp.path("link.pdf");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    dialogs.saveAnswer = link;
    ASSERT_TRUE(saveGeneratedFile(dialogs, base64("new"), "a.pdf", "pdf").ok());
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not tell whether the link had
    // been replaced by a plain file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(filetest::readFile(real).value_or(""), "new");
}

TEST_F(GeneratedFileWrite, CancelSucceedsWithoutWriting) {
    // White space alone is also a cancel, not a file name. The dialogs object is shared by the
    // loop, hence three requests at the end.
    for (const char* answer : {"", "   ", "\t\n"}) {
        dialogs.saveAnswer = std::string(answer);
        EXPECT_TRUE(saveGeneratedFile(dialogs, base64("x"), "a.pdf", "pdf").ok());
    }
    EXPECT_TRUE(folderNames(temp.path()).empty());
    EXPECT_EQ(dialogs.saveRequests.size(), 3u);
}

TEST_F(GeneratedFileWrite, DialogFailureIsWrapped) {
    // The dialog's own text is kept after a prefix, so the caller sees both the step and the
    // cause.
    dialogs.saveAnswer = Error{"window is gone"};
    auto saved = saveGeneratedFile(dialogs, base64("x"), "a.pdf", "pdf");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "打开保存对话框失败: window is gone");
}

// A missing parent folder is not created, and a folder at the target is neither replaced nor
// written into. The messages carry no added prefix, unlike those of the dialog.
TEST_F(GeneratedFileWrite, WriteFailuresPassThePlatformTextAndLeaveNothing) {
    const std::string noFolder = temp.path("missing/out.pdf");
    const std::string folderTarget = temp.mkdir("taken.pdf");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {noFolder, "open " + noFolder + ": No such file or directory"},
        {folderTarget, "open " + folderTarget + ": Filename refers to a directory"},
    };
    for (const auto& c : cases) {
        dialogs.saveAnswer = c.path;
        auto saved = saveGeneratedFile(dialogs, base64("x"), "out.pdf", "pdf");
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
    // By default this signal ends the process; when it is ignored, the write returns an error that
    // can be reported.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again. The 20000 bytes to be written go
    // well past 4096, while the old 100-byte file fits.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = saveGeneratedFile(dialogs, base64(std::string(20000, 'n')), "k.pdf", "pdf");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // Checked only after the limit and signal handler are restored, because a failing ASSERT
    // leaves the test at once and would pass both on to later tests.
    ASSERT_FALSE(result.ok());
    // The message names the path the user chose, whatever file the bytes were going to.
    EXPECT_EQ(result.error(), "write " + target + ": File too large");
    // The old content must survive whole, so the target cannot be emptied before the new bytes are
    // known to be written.
    EXPECT_EQ(filetest::readFile(target).value_or(""), old);
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"keep.pdf"});
}

}  // namespace
}  // namespace fp
