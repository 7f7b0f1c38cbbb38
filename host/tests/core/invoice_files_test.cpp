#include "core/files/invoice_files.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/common/text.h"
#include "core/files/local_files.h"
#include "file_test_support.h"
#include "shared_samples.h"

namespace fp {
namespace {

using filetest::ScriptedDialogs;
using filetest::TempFolder;

// The endings the app hands in (the engine's table of document kinds).
const InvoiceEndings kEndings{".pdf", ".png", ".jpg", ".jpeg", ".ofd"};

// Every file gets content of its own, binary bytes included, so a record can be traced back.
std::string contentOf(const std::string& name) {
    return std::string("\x00\xFF", 2) + "bytes of " + name;
}

class InvoiceFileLoading : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.valid());
        for (const char* dir :
             {"folder", "folder/sub", "x.pdf", "mixed", "mixed/dir.png", "order"}) {
            temp.mkdir(dir);
        }
        for (const char* file :
             {"folder/b.png", "folder/A.jpg", "folder/notes.txt", "folder/sub/c.pdf",
              "x.pdf/inner.png", "Invoice.PDF", "report.final.pdf", "noext", "scan.jpe", "scan.tif",
              "photo.JPEG", "mixed/good.pdf", "order/alpha.png", "order/Zeta.png", "order/Beta.png",
              "order/中文.pdf", "order/_under.pdf", "order/.hidden.pdf"}) {
            temp.write(file, contentOf(file));
        }
        ::symlink(temp.path("Invoice.PDF").c_str(), temp.path("link.pdf").c_str());
        ::symlink(temp.path("folder").c_str(), temp.path("linkdir").c_str());
        ::symlink(temp.path("gone").c_str(), temp.path("gone.pdf").c_str());
        ::symlink(temp.path("gone").c_str(), temp.path("mixed/gone.pdf").c_str());
        ::mkfifo(temp.path("mixed/pipe.pdf").c_str(), 0644);
        ::mkfifo(temp.path("pipe.pdf").c_str(), 0644);
    }

    // Records as "name|source", source being the file whose bytes lie at the path.
    std::vector<std::string> describe(const InvoiceListing& listing) {
        std::vector<std::string> out;
        for (const auto& f : listing.Files) {
            auto bytes = filetest::readFile(f.Path);
            EXPECT_TRUE(bytes.has_value()) << f.Name;
            std::string source = bytes.value_or("");
            const std::string prefix = contentOf("");
            source = source.rfind(prefix, 0) == 0 ? source.substr(prefix.size()) : "?";
            out.push_back(f.Name + "|" + source);
        }
        return out;
    }

    TempFolder temp;
};

TEST_F(InvoiceFileLoading, ReadsFilesAndFoldersByTheExtensionRules) {
    const struct {
        const char* name;
        std::vector<std::string> paths;  // relative to the temporary folder unless empty
        std::vector<std::string> want;
    } cases[] = {
        {"folder: accepted files in byte order, text file and sub-folder ignored",
         {"folder"},
         {"A.jpg|folder/A.jpg", "b.png|folder/b.png"}},
        {"upper case before lower case, UTF-8 names after ASCII",
         {"order"},
         {".hidden.pdf|order/.hidden.pdf", "Beta.png|order/Beta.png", "Zeta.png|order/Zeta.png",
          "_under.pdf|order/_under.pdf", "alpha.png|order/alpha.png", "中文.pdf|order/中文.pdf"}},
        {"a folder named like a PDF is listed", {"x.pdf"}, {"inner.png|x.pdf/inner.png"}},
        {"extension in capitals", {"Invoice.PDF"}, {"Invoice.PDF|Invoice.PDF"}},
        {"extension from the last dot",
         {"report.final.pdf", "photo.JPEG"},
         {"report.final.pdf|report.final.pdf", "photo.JPEG|photo.JPEG"}},
        {"other extensions are left out silently", {"noext", "scan.jpe", "scan.tif"}, {}},
        {"no paths", {}, {}},
        {"only blank paths", {"", " ", "\t\n", "\xE3\x80\x80"}, {}},
        {"a link is followed and keeps its own name", {"link.pdf"}, {"link.pdf|Invoice.PDF"}},
        {"a link to a folder is listed", {"linkdir"}, {"A.jpg|folder/A.jpg", "b.png|folder/b.png"}},
        {"unreadable folder entries are skipped: a dangling link, a folder named .png, a pipe",
         {"mixed"},
         {"good.pdf|mixed/good.pdf"}},
        {"order of paths kept, nothing removed as a duplicate",
         {"Invoice.PDF", "folder", "Invoice.PDF"},
         {"Invoice.PDF|Invoice.PDF", "A.jpg|folder/A.jpg", "b.png|folder/b.png",
          "Invoice.PDF|Invoice.PDF"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> paths;
        for (const auto& p : c.paths) {
            paths.push_back(p.empty() || p.find_first_not_of(" \t\n") == std::string::npos ||
                                    p == "\xE3\x80\x80"
                                ? p
                                : temp.path(p));
        }
        auto loaded = listInvoiceFiles(paths, kEndings);
        ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
        EXPECT_EQ(describe(loaded.value()), c.want) << c.name;
    }
}

TEST_F(InvoiceFileLoading, NamesTheFolderFilesItCannotOpen) {
    auto listed = listInvoiceFiles({temp.path("mixed")}, kEndings);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value().Skipped, (std::vector<std::string>{"gone.pdf", "pipe.pdf"}));
    auto clean = listInvoiceFiles({temp.path("folder")}, kEndings);
    ASSERT_TRUE(clean.ok());
    EXPECT_TRUE(clean.value().Skipped.empty());

    // Empty files hold no invoice: left out silently, in a folder or named directly.
    temp.mkdir("empties");
    const std::string empty = temp.write("empties/empty.png", "");
    temp.write("empties/full.png", "x");
    auto empties = listInvoiceFiles({temp.path("empties"), empty}, kEndings);
    ASSERT_TRUE(empties.ok());
    EXPECT_EQ(describe(empties.value()), (std::vector<std::string>{"full.png|?"}));
    EXPECT_TRUE(empties.value().Skipped.empty());
}

TEST_F(InvoiceFileLoading, ReadingHoldsAFileToTheSizeCap) {
    const std::string big = temp.write("big.pdf", std::string(3 * 1024 * 1024, 'x'));
    auto refused = readWholeFile(big, nullptr, 2 * 1024 * 1024);
    EXPECT_EQ(refused.ok() ? "" : refused.error(), "文件超过2 MB，无法读取");
    auto read = readWholeFile(big, nullptr, 3 * 1024 * 1024);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().size(), 3u * 1024 * 1024);
}

TEST_F(InvoiceFileLoading, TrimsBlanksAroundPaths) {
    const std::string folder = " \t" + temp.path("folder") + "\n ";
    const std::string file = "\xE3\x80\x80" + temp.path("Invoice.PDF") + "  ";  // U+3000 too
    auto loaded = listInvoiceFiles({folder, file}, kEndings);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(describe(loaded.value()),
              (std::vector<std::string>{"A.jpg|folder/A.jpg", "b.png|folder/b.png",
                                        "Invoice.PDF|Invoice.PDF"}));
}

TEST_F(InvoiceFileLoading, OneBadPathFailsTheWholeCall) {
    const std::string missing = temp.path("missing.pdf");
    const std::string dangling = temp.path("gone.pdf");
    const std::string underFile = temp.path("Invoice.PDF") + "/x.pdf";
    const std::string pipe = temp.path("pipe.pdf");
    const struct {
        const char* name;
        std::vector<std::string> paths;
        std::string error;
    } cases[] = {
        {"a missing path among good ones",
         {temp.path("folder"), missing, temp.path("Invoice.PDF")},
         "读取文件信息失败: stat " + missing + ": No such file or directory"},
        {"a link to nothing",
         {dangling},
         "读取文件信息失败: stat " + dangling + ": No such file or directory"},
        {"a path through a file",
         {underFile},
         "读取文件信息失败: stat " + underFile + ": Not a directory"},
        {"a path with a NUL byte",
         {temp.path("Invoice.PDF") + std::string(1, '\0') + ".txt"},
         "读取文件信息失败: stat " + temp.path("Invoice.PDF") + std::string(1, '\0') +
             ".txt: Invalid argument"},
        // A pipe would block the call until someone writes to it.
        {"a pipe named like an invoice",
         {temp.path("Invoice.PDF"), pipe},
         "读取文件失败: read " + pipe + ": not a regular file"},
    };
    for (const auto& c : cases) {
        auto loaded = listInvoiceFiles(c.paths, kEndings);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error(), c.error) << c.name;
    }
}

// Root reads and searches everything through two capabilities; while they are out of this
// thread's effective set, permission bits stop it as they stop anyone. Nothing to drop for
// another user. The permitted set keeps them, so they come back at the end.
class PermissionBitsApply {
  public:
    PermissionBitsApply() {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        }
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionBitsApply() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
};

TEST_F(InvoiceFileLoading, PermissionFailuresNameTheirStep) {
    const PermissionBitsApply bitsApply;
    ASSERT_TRUE(bitsApply.ok());
    const std::string closedFolder = temp.mkdir("closed");
    temp.write("closed/a.pdf", "x");
    const std::string closedFile = temp.write("closed.pdf", "x");
    const std::string partlyClosed = temp.mkdir("partly");
    temp.write("partly/a.pdf", "a");
    const std::string secret = temp.write("partly/b.pdf", "b");
    ::chmod(closedFolder.c_str(), 0);
    ::chmod(closedFile.c_str(), 0);
    ::chmod(secret.c_str(), 0);

    auto folder = listInvoiceFiles({closedFolder}, kEndings);
    EXPECT_EQ(folder.ok() ? "" : folder.error(),
              "读取文件夹内容失败: open " + closedFolder + ": Permission denied");
    auto file = listInvoiceFiles({closedFile}, kEndings);
    EXPECT_EQ(file.ok() ? "" : file.error(),
              "读取文件失败: open " + closedFile + ": Permission denied");
    auto partly = listInvoiceFiles({partlyClosed}, kEndings);
    ASSERT_TRUE(partly.ok());
    ASSERT_EQ(partly.value().Files.size(), 1u);
    EXPECT_EQ(partly.value().Files[0].Name, "a.pdf");
    EXPECT_EQ(partly.value().Skipped, (std::vector<std::string>{"b.pdf"}));
    ::chmod(closedFolder.c_str(), 0755);
}

TEST_F(InvoiceFileLoading, OpenDialogCancelledFailedOrPicked) {
    ScriptedDialogs dialogs;
    auto cancelled = openInvoiceFiles(dialogs, kEndings);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_TRUE(cancelled.value().Files.empty());
    ASSERT_EQ(dialogs.openRequests.size(), 1u);
    const OpenFilesRequest& request = dialogs.openRequests[0];
    EXPECT_EQ(request.title, "选择发票文件");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].displayName, "发票文件");
    EXPECT_EQ(request.filters[0].pattern, "*.pdf;*.png;*.jpg;*.jpeg;*.ofd");

    dialogs.openAnswer = Error{"no window"};
    auto failed = openInvoiceFiles(dialogs, kEndings);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "打开文件对话框失败: no window");

    dialogs.openAnswer = std::vector<std::string>{temp.path("Invoice.PDF"), temp.path("noext")};
    auto picked = openInvoiceFiles(dialogs, kEndings);
    ASSERT_TRUE(picked.ok());
    EXPECT_EQ(describe(picked.value()), (std::vector<std::string>{"Invoice.PDF|Invoice.PDF"}));

    const std::string missing = temp.path("missing.png");
    dialogs.openAnswer = std::vector<std::string>{missing};
    auto gone = openInvoiceFiles(dialogs, kEndings);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "读取文件信息失败: stat " + missing + ": No such file or directory");
}

TEST(InvoiceFileNames, Extensions) {
    const struct {
        const char* name;
        const char* extension;
        bool accepted;
    } names[] = {
        {"a.pdf", ".pdf", true},
        {"Invoice.PDF", ".PDF", true},
        {"report.final.pdf", ".pdf", true},
        {"scan.JpEg", ".JpEg", true},
        {".pdf", ".pdf", true},
        {"noext", "", false},
        {"x.", ".", false},
        {"a.pdf.txt", ".txt", false},
        {"a.jpe", ".jpe", false},
        {"a.tif", ".tif", false},
        {"dir.pdf/file", "", false},
        {"dir.pdf\\file", "", false},
        {"C:\\a\\Invoice.PDF", ".PDF", true},
        {"发票.ofd", ".ofd", true},
        {"RAILWAY.OFD", ".OFD", true},
        {"a.ofdx", ".ofdx", false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(fileExtension(n.name), n.extension) << n.name;
        EXPECT_EQ(isInvoiceFileName(n.name, kEndings), n.accepted) << n.name;
    }
}

TEST(InvoiceFileNames, NamesAlwaysBecomeValidUtf8) {
    EXPECT_EQ(displayName("发票.pdf"), "发票.pdf");
    // A Linux file name need not be UTF-8; the page gets U+FFFD in place of the stray byte.
    EXPECT_EQ(displayName("bad\xFF.pdf"), "bad\xEF\xBF\xBD.pdf");
}

TEST(InvoiceFileSamples, ListsTheRealSampleFolderWhole) {
    const std::string folder = FP_SAMPLES_DIR;
    SKIP_WITHOUT_SAMPLES(filetest::exists(folder), folder);
    auto loaded = listInvoiceFiles({folder}, kEndings);
    ASSERT_TRUE(loaded.ok()) << loaded.error();

    std::vector<std::string> expected;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && isInvoiceFileName(name, kEndings)) expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(loaded.value().Files.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const InvoiceFileData& file = loaded.value().Files[i];
        EXPECT_EQ(file.Name, expected[i]);
        EXPECT_EQ(file.Path, folder + "/" + expected[i]);
    }
}

}  // namespace
}  // namespace fp
