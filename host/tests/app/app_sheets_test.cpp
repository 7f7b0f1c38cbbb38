#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <map>

#include "app/app.h"
#include "app/invoice_json.h"
#include "recording_shell.h"
#include "shell/operation_registry.h"

namespace fp {
namespace {

using testing::RecordingShell;

QByteArray pdfOfPages(int pages) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0) writer.newPage();
            painter.fillRect(QRect(100, 100, 400, 300), Qt::darkBlue);
        }
    }
    return bytes;
}

// The program reading three dropped files, a.pdf, b.pdf and c.pdf (two pages), one after the
// other, with only the last one read kept in memory: the other two are in the spool, which
// the tests then break.
class AppSheets : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(configHome.isValid() && files.isValid() && spoolParent.isValid());
        setenv("XDG_CONFIG_HOME", configHome.path().toUtf8().constData(), 1);
    }
    void TearDown() override {
        if (app) app->shutdown(shell);
    }

    // Starts the program with its spool under `spoolAt` and drops the three files on it.
    void dropFiles(const QString& spoolAt) {
        engine::IntakeOptions intake;
        intake.keptBytes = 1;
        intake.workers = 1;
        intake.spoolParent = spoolAt;
        app = std::make_unique<App>(intake);
        app->registerOperations(registry);
        app->startup(shell);
        QStringList paths;
        for (const auto& [name, pages] : {std::pair{"a.pdf", 1}, {"b.pdf", 1}, {"c.pdf", 2}}) {
            QFile file(files.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pdfOfPages(pages));
            paths << file.fileName();
        }
        app->takeDrop(shell, paths);
        const auto listed = shell.waitForEvents(kInvoiceListedEvent, 1);
        ASSERT_EQ(listed.size(), 1u);
        for (const auto& file : listed[0]["files"]) {
            ids[file["name"].get<std::string>()] = file["id"].get<std::string>();
        }
        ASSERT_EQ(ids.size(), 3u);
        const auto read = shell.waitForEvents(kInvoiceReadEvent, 3);
        ASSERT_EQ(read.size(), 3u);
        for (const auto& reading : read) ASSERT_EQ(reading["previewError"], "") << reading.dump();
    }

    // The spooled copy of the file read `nth` (1: a.pdf, 2: b.pdf).
    QString spoolSlot(int nth) const {
        const QDir parent(spoolParent.path());
        const QString folder = parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        return parent.filePath(folder + "/" + QString::number(nth));
    }

    shell::Json call(const std::string& method, const shell::Json& args) {
        const auto prepared = registry.prepare(method, args.dump());
        EXPECT_TRUE(prepared.ok()) << method;
        if (!prepared) return {};
        const auto result = prepared.value()();
        EXPECT_TRUE(result.ok()) << method << ": " << result.error();
        return result && result.value() ? *result.value() : shell::Json();
    }

    // The document of these files in this layout (a preset's name or the page's options),
    // pinned as the page pins what it shows.
    shell::Json buildSheets(const std::vector<std::string>& names,
                            const std::string& options = "dual") {
        shell::Json asked = shell::Json::array();
        for (const std::string& name : names) asked.push_back(ids.at(name));
        shell::Json built = call("BuildSheets", shell::Json::array({asked, options, false}));
        if (built.contains("document"))
            call("PinSheetDocument", shell::Json::array({built["document"]}));
        return built;
    }

    // The merged PDF of a built document as the save writes it.
    QByteArray saved(const shell::Json& built) {
        shell.saveAnswers.savePath = files.filePath("merged.pdf").toStdString();
        call("SaveSheetDocument", shell::Json::array({built["document"], "merged.pdf"}));
        QFile file(files.filePath("merged.pdf"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Why each failed file failed, by name.
    std::map<std::string, std::string> failures(const shell::Json& built) const {
        std::map<std::string, std::string> byName;
        for (const auto& failed : built["failed"]) {
            for (const auto& [name, id] : ids) {
                if (failed["id"] == id) byName[name] = failed["error"].get<std::string>();
            }
        }
        return byName;
    }

    // The shown pages, as "name#page".
    std::vector<std::string> shownPages(const shell::Json& built) const {
        std::vector<std::string> pages;
        for (const auto& sheet : built["sheets"]) {
            for (const auto& page : sheet["pages"]) {
                for (const auto& [name, id] : ids) {
                    if (page["id"] == id) {
                        pages.push_back(name + "#" + std::to_string(page["page"].get<int>()));
                    }
                }
            }
        }
        return pages;
    }

    QTemporaryDir configHome, files, spoolParent;
    RecordingShell shell;
    shell::OperationRegistry registry;
    std::unique_ptr<App> app;
    std::map<std::string, std::string> ids;  // file name → id
};

// A file whose bytes are gone from the spool is never left off the printout without a word.
TEST_F(AppSheets, AFileTheSpoolLostIsReportedFailed) {
    dropFiles(spoolParent.path());
    ASSERT_TRUE(QFile::remove(spoolSlot(1)));
    const shell::Json built = buildSheets({"a.pdf", "b.pdf", "c.pdf"});
    const auto failed = failures(built);
    ASSERT_EQ(failed.size(), 1u) << built.dump();
    EXPECT_NE(failed.at("a.pdf").find("文件已无法读取"), std::string::npos) << failed.at("a.pdf");
    // Its bytes are fetched only for the sheet it is on, which the page then lays out without it.
    EXPECT_EQ(shownPages(built),
              (std::vector<std::string>{"a.pdf#1", "b.pdf#1", "c.pdf#1", "c.pdf#2"}));
    EXPECT_TRUE(buildSheets({"b.pdf", "c.pdf"})["failed"].empty());
}

// A page that cannot be placed fails the file it belongs to, not whichever came first.
TEST_F(AppSheets, AnUnplaceablePageIsBlamedOnItsOwnFile) {
    dropFiles(spoolParent.path());
    {
        QFile slot(spoolSlot(2));
        ASSERT_TRUE(slot.open(QIODevice::WriteOnly | QIODevice::Truncate));
        slot.write("%PDF-1.4 nothing else");
    }
    const shell::Json built = buildSheets({"c.pdf", "a.pdf", "b.pdf"});
    const auto failed = failures(built);
    ASSERT_EQ(failed.size(), 1u) << built.dump();
    EXPECT_NE(failed.at("b.pdf").find("PDF文件已损坏"), std::string::npos) << failed.at("b.pdf");
}

// A spool that cannot be made keeps every file in memory: nothing is lost from the sheets.
TEST_F(AppSheets, FilesTheSpoolCannotTakeStayInMemory) {
    const QString notAFolder = files.filePath("spool-here");
    {
        QFile blocker(notAFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    dropFiles(notAFolder);
    const shell::Json built = buildSheets({"a.pdf", "b.pdf", "c.pdf"});
    EXPECT_TRUE(built["failed"].empty()) << built.dump();
    EXPECT_EQ(shownPages(built),
              (std::vector<std::string>{"a.pdf#1", "b.pdf#1", "c.pdf#1", "c.pdf#2"}));
}

// A build takes the sheets a kept document has as they are and fetches the files of the others
// alone: a file that broke or left the spool since is not read again for a sheet that is kept,
// only for a sheet no kept document has.
TEST_F(AppSheets, KeptSheetsAreTakenAsTheyAreAndOnlyNewOnesBuilt) {
    dropFiles(spoolParent.path());
    EXPECT_TRUE(buildSheets({"a.pdf", "b.pdf", "c.pdf"})["failed"].empty());
    ASSERT_TRUE(QFile::remove(spoolSlot(1)));
    {
        QFile slot(spoolSlot(2));
        ASSERT_TRUE(slot.open(QIODevice::WriteOnly | QIODevice::Truncate));
        slot.write("%PDF-1.4 nothing else");
    }
    EXPECT_TRUE(buildSheets({"a.pdf", "b.pdf", "c.pdf"})["failed"].empty());
    const auto failed = failures(buildSheets({"a.pdf", "b.pdf", "c.pdf"}, "quad"));
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_NE(failed.at("a.pdf").find("文件已无法读取"), std::string::npos) << failed.at("a.pdf");
    EXPECT_NE(failed.at("b.pdf").find("PDF文件已损坏"), std::string::npos) << failed.at("b.pdf");
}

// The preview fills in as files are read, each build keeping the sheets that did not change:
// what it saves is the document one build of the whole queue gives, byte for byte, with the
// kinds on their own sheets, the numbers and the summary in front.
TEST_F(AppSheets, ADocumentFilledInBuildByBuildIsTheOneBuiltAtOnce) {
    dropFiles(spoolParent.path());
    shell::Json invoices = shell::Json::object();
    const std::pair<const char*, const char*> types[] = {
        {"a.pdf", "32"}, {"b.pdf", "51"}, {"c.pdf", "32"}};
    int number = 0;
    for (const auto& [name, type] : types) {
        invoices[ids.at(name)] = {{"type", type},
                                  {"typeName", "电子发票"},
                                  {"number", std::to_string(24000001 + number)},
                                  {"amount", 12.5 + number++}};
    }
    const std::string options = shell::Json{
        {"layout", "dual"},
        {"numbering", true},
        {"cutLines", true},
        {"byKind", true},
        {"summary", {{"title", "发票汇总表"}}},
        {"invoices", invoices}}.dump();
    buildSheets({"a.pdf"}, options);
    buildSheets({"a.pdf", "b.pdf"}, options);
    const shell::Json filled = buildSheets({"a.pdf", "b.pdf", "c.pdf"}, options);
    // The summary, a and c's two pages on two sheets, then the ticket b, which is numbered 3
    // only once c is laid out.
    ASSERT_EQ(filled["sheets"].size(), 4u) << filled.dump();
    const QByteArray filledPdf = saved(filled);

    // Two other documents shown since: none of the sheets above is kept any more.
    buildSheets({"c.pdf"});
    buildSheets({"b.pdf"});
    const shell::Json atOnce = buildSheets({"a.pdf", "b.pdf", "c.pdf"}, options);
    EXPECT_EQ(atOnce["sheets"], filled["sheets"]);
    EXPECT_FALSE(filledPdf.isEmpty());
    EXPECT_TRUE(saved(atOnce) == filledPdf);
}

}  // namespace
}  // namespace fp

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
