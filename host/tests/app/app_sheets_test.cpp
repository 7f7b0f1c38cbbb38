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

    shell::Json buildSheets(const std::vector<std::string>& names) {
        shell::Json asked = shell::Json::array();
        for (const std::string& name : names) asked.push_back(ids.at(name));
        const auto call =
            registry.prepare("BuildSheets", shell::Json::array({asked, "dual", false}).dump());
        EXPECT_TRUE(call.ok());
        if (!call) return {};
        const auto result = call.value()();
        EXPECT_TRUE(result.ok()) << result.error();
        return result && result.value() ? *result.value() : shell::Json();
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
    EXPECT_EQ(shownPages(built), (std::vector<std::string>{"b.pdf#1", "c.pdf#1", "c.pdf#2"}));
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

}  // namespace
}  // namespace fp

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
