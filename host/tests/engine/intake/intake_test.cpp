#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "engine/common/thread_priority.h"
#include "engine/intake/invoice_intake.h"
#include "engine/kinds/document_kind.h"
#include "engine/stated/pdf_parties.h"
#include "engine_fixtures.h"
#include "ofd_fixtures.h"
#include "text_fixtures.h"
#include "ticket_fixtures.h"

namespace fp::engine {
namespace {

const char* kPayload = "01,10,044031900111,12345678,100.00,20240105,12345678901234567890";

// Collects readings as the workers hand them over.
class Readings {
  public:
    void add(const std::string& id, const InvoiceReading& reading) {
        std::lock_guard<std::mutex> lock(mutex_);
        byId_[id] = reading;
        order_.push_back(id);
        changed_.notify_all();
    }
    // The ids in the order their readings arrived.
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }
    // Waits until `count` readings have arrived (or a generous limit passes).
    std::map<std::string, InvoiceReading> waitFor(std::size_t count, int limitMs = 60000) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                          [&]() { return byId_.size() >= count; });
        return byId_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, InvoiceReading> byId_;
    std::vector<std::string> order_;
};

class Intake : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromStdString(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path.toStdString();
    }
    static InvoiceFileData file(const std::string& name, const std::string& path) {
        return InvoiceFileData{name, path};
    }
    static QByteArray onDisk(const std::string& path) {
        QFile in(QString::fromStdString(path));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    QByteArray invoicePdf() {
        return fixtures::pdf(
            {{{595.28, 841.89}, {{fixtures::qrImage(kPayload, 2), {20, 20, 90, 90}}}}});
    }

    QTemporaryDir dir;
    Readings readings;
};

TEST_F(Intake, ReadsEveryFileAndReportsEachProblemOnItsOwnRow) {
    IntakeOptions options;
    options.maxFileBytes = 1024 * 1024;
    InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const std::string good = write("good.pdf", invoicePdf());
    const std::string photo = write(
        "photo.png", fixtures::png(fixtures::pageWithQr({600, 400}, kPayload, {10, 10, 150, 150})));
    const std::string big = write("big.pdf", QByteArray(1024 * 1024 + 1, 'x'));
    const std::string vanished = write("vanished.pdf", invoicePdf());
    QFile::remove(QString::fromStdString(vanished));

    // The kind is told by the content, not the name.
    const std::string misnamed = write("scan.png", invoicePdf());

    const auto ids =
        intake.enqueue({file("good.pdf", good), file("photo.png", photo), file("big.pdf", big),
                        file("vanished.pdf", vanished), file("scan.png", misnamed)});
    ASSERT_EQ(ids.size(), 5u);
    auto got = readings.waitFor(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(got[ids[4]].recognized) << got[ids[4]].previewError;

    EXPECT_TRUE(got[ids[0]].recognized) << got[ids[0]].recognitionError;
    EXPECT_EQ(got[ids[0]].fields.number, "12345678");
    ASSERT_EQ(got[ids[0]].pages.size(), 1u);
    EXPECT_EQ(got[ids[0]].pages[0], QSize(1785, 2525));
    EXPECT_TRUE(got[ids[1]].recognized) << got[ids[1]].recognitionError;
    EXPECT_EQ(got[ids[1]].pages.at(0), QSize(600, 400));

    const struct {
        std::size_t index;
        std::string previewError;
    } failed[] = {
        {2, "读取文件失败: 文件超过1 MB，无法读取"},
        {3, "读取文件失败: open " + vanished + ": No such file or directory"},
    };
    for (const auto& f : failed) {
        const InvoiceReading& reading = got[ids[f.index]];
        EXPECT_EQ(reading.previewError, f.previewError);
        EXPECT_TRUE(reading.pages.empty());
        EXPECT_FALSE(reading.recognized);
        EXPECT_EQ(reading.recognitionError, "缺少可识别的页面图像");
    }
}

// Readers run below the caller: the window and the preview's drawings, at the process's own
// priority, go first while a drop is read.
TEST_F(Intake, ReadersRunBelowTheCallersPriority) {
    std::atomic<int> readersNice{-100};
    InvoiceIntake intake({}, [&](const std::string& id, const InvoiceReading& reading) {
        readersNice = thisThreadsNice();
        readings.add(id, reading);
    });
    intake.enqueue({file("good.pdf", write("good.pdf", invoicePdf()))});
    ASSERT_EQ(readings.waitFor(1).size(), 1u);
#ifdef __linux__
    EXPECT_EQ(readersNice, std::min(19, thisThreadsNice() + kReaderNice));
#endif
}

TEST_F(Intake, ReleasedFilesAreNeverReportedAndLetTheirBytesGo) {
    IntakeOptions options;
    options.workers = 1;
    InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    std::vector<IntakeFile> files;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        files.push_back(file(name, write(name, invoicePdf())));
    }
    const auto ids = intake.enqueue(files);
    // Everything but the first and the last is let go while the one worker is busy.
    intake.release({ids.begin() + 1, ids.end() - 1});
    auto got = readings.waitFor(2);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.count(ids.front()), 1u);
    EXPECT_EQ(got.count(ids.back()), 1u);

    const auto source = intake.source(ids.front());
    ASSERT_TRUE(source.ok()) << source.error();
    EXPECT_EQ(source.value().pageCount, 1);
    EXPECT_EQ(source.value().kind, fp::engine::DocumentKind::Pdf);
    EXPECT_EQ(*source.value().bytes, onDisk(files.front().file.Path));
    EXPECT_TRUE(intake.holds(ids.front()));

    // A file released after it was read lets its bytes go; one released before it was read
    // never had any; unknown ids have nothing.
    intake.release({ids.front()});
    EXPECT_FALSE(intake.holds(ids.front()));
    EXPECT_EQ(intake.source(ids.front()).error(), "没有这个发票文件");
    EXPECT_FALSE(intake.source(ids[1]).ok());
    EXPECT_EQ(intake.source("no-such-id").error(), "没有这个发票文件");
    EXPECT_TRUE(intake.source(ids.back()).ok());
}

// Beyond the memory cap bytes go to a private spool, never back to the user's file: a file
// rewritten or deleted after it was read is laid out as it was read.
TEST_F(Intake, WhatIsLaidOutIsWhatWasReadWhateverHappensToTheFile) {
    QTemporaryDir spoolParent;
    IntakeOptions options;
    options.keptBytes = 1;  // only the file read last stays in memory
    options.workers = 1;
    options.spoolParent = spoolParent.path();
    std::vector<std::string> ids;
    {
        InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
            readings.add(id, reading);
        });
        const std::string gone = write("gone.pdf", invoicePdf());
        const std::string changed = write("changed.pdf", invoicePdf());
        const QByteArray asRead = onDisk(gone);
        const QByteArray changedAsRead = onDisk(changed);
        const std::string last = write("last.pdf", invoicePdf());
        ids = intake.enqueue(
            {file("gone.pdf", gone), file("changed.pdf", changed), file("last.pdf", last)});
        readings.waitFor(3);
        ASSERT_TRUE(QFile::remove(QString::fromStdString(gone)));
        write("changed.pdf", QByteArray("%PDF-1.4 something else entirely"));

        const QDir spool(QDir(spoolParent.path())
                             .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                             .value(0)
                             .prepend(spoolParent.path() + "/"));
        EXPECT_EQ(spool.entryList(QDir::Files).size(), 2) << "the two older files are spooled";

        const struct {
            std::size_t index;
            QByteArray bytes;
        } cases[] = {{0, asRead}, {1, changedAsRead}, {2, onDisk(last)}};
        for (const auto& c : cases) {
            const auto source = intake.source(ids[c.index]);
            ASSERT_TRUE(source.ok()) << c.index << ": " << source.error();
            ASSERT_TRUE(source.value().bytes) << c.index;
            EXPECT_EQ(*source.value().bytes, c.bytes) << c.index;
            EXPECT_EQ(source.value().pageCount, 1);
        }
        // The newest file stays in memory after the others made room.
        EXPECT_EQ(spool.entryList(QDir::Files).size(), 2);

        intake.release({ids[0]});
        EXPECT_EQ(spool.entryList(QDir::Files).size(), 1) << "a released file leaves the spool";
    }
    EXPECT_TRUE(QDir(spoolParent.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "the spool goes with the intake";
}

// The newest files read stay in memory up to the cap, the older ones go to the spool. Which is
// which is seen by emptying the spool: only the files in memory can still be laid out.
TEST_F(Intake, TheNewestFilesStayInMemoryUpToTheCap) {
    const QByteArray pdf = invoicePdf();
    const std::vector<std::string> names = {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
    const struct {
        const char* what;
        std::int64_t keptBytes;
        std::vector<std::string> inMemory;
    } cases[] = {
        {"the default cap: a few small files are never spooled", IntakeOptions{}.keptBytes, names},
        {"room for two and a half", pdf.size() * 5 / 2, {"d.pdf", "e.pdf"}},
        {"room for none: the file read last stays", 1, {"e.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir spoolParent;
        IntakeOptions options;
        options.keptBytes = c.keptBytes;
        options.workers = 1;
        options.spoolParent = spoolParent.path();
        Readings done;
        InvoiceIntake intake(
            options, [&done](const std::string& id, const InvoiceReading& r) { done.add(id, r); });
        std::vector<IntakeFile> files;
        for (const std::string& name : names) files.push_back(file(name, write(name, pdf)));
        const auto ids = intake.enqueue(files);
        ASSERT_EQ(done.waitFor(names.size()).size(), names.size());

        const QDir parent(spoolParent.path());
        const QStringList spools = parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_EQ(spools.isEmpty(), c.inMemory.size() == names.size())
            << "the spool folder is made only when a file goes there";
        for (const QString& spool : spools) QDir(parent.filePath(spool)).removeRecursively();
        std::vector<std::string> inMemory;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (intake.source(ids[i])) inMemory.push_back(names[i]);
        }
        EXPECT_EQ(inMemory, c.inMemory);
    }
}

// A crash leaves its spool behind, with copies of invoices in it: the next intake removes the
// folders of processes that no longer run, and only those.
TEST_F(Intake, SpoolFoldersOfEndedProcessesAreRemoved) {
    QTemporaryDir parent;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const struct {
        QString name;
        bool stays;
    } cases[] = {
        {"fp-spool-999999999-aBc123", false},  // no process has this id
        {"fp-fonts-999999999-aBc123", false},  // every temporary folder of ours, fonts too
        {"fp-spool-" + self + "-aBc123", true},
        {"fp-spool-1-aBc123", true},  // init runs
        {"fp-spool-x-aBc123", true},  // not one of ours by its name
        {"other-999999999-aBc123", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir(parent.path()).mkpath(c.name + "/sub"));
        QFile copy(parent.path() + "/" + c.name + "/1");
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("%PDF-1.4 an invoice");
    }
    // Links are removed, never followed: neither one inside a leftover nor one that is named
    // like a leftover reaches the folder it points to.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath("keep"));
    const QString kept = elsewhere.filePath("keep/invoice.pdf");
    {
        QFile keep(kept);
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("%PDF-1.4 not ours");
    }
    const QString leftover = parent.path() + "/fp-spool-999999999-aBc123";
    ASSERT_TRUE(QFile::link(elsewhere.filePath("keep"), leftover + "/sub/link"));
    const QString namedLikeOne = parent.path() + "/fp-spool-999999998-aBc123";
    ASSERT_TRUE(QFile::link(elsewhere.filePath("keep"), namedLikeOne));

    IntakeOptions options;
    options.spoolParent = parent.path();
    InvoiceIntake intake(options, [](const std::string&, const InvoiceReading&) {});
    for (const auto& c : cases) {
        EXPECT_EQ(QDir(parent.path() + "/" + c.name).exists(), c.stays) << c.name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(kept)) << "a linked folder's files stay";
    EXPECT_TRUE(QFileInfo(namedLikeOne).isSymLink()) << "a link is never taken for a spool";
}

// Whoever hears of the readings has heard of the files first.
TEST_F(Intake, TheFilesAreListedBeforeAnyOfThemIsRead) {
    IntakeOptions options;
    options.workers = 1;
    InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const std::string path = write("a.pdf", invoicePdf());
    std::vector<std::string> listed, queuedWhileListing;
    // A batch queued while the first is being listed goes ahead of it: the first batch's files
    // are queued for reading only once their listing has been heard.
    const auto ids = intake.enqueue({file("a.pdf", path), file("b.pdf", path)},
                                    [&](const std::vector<std::string>& named) {
                                        listed = named;
                                        queuedWhileListing = intake.enqueue({file("c.pdf", path)});
                                    });
    EXPECT_EQ(listed, ids);
    ASSERT_EQ(readings.waitFor(3).size(), 3u);
    EXPECT_EQ(readings.order(),
              (std::vector<std::string>{queuedWhileListing.at(0), ids.at(0), ids.at(1)}));
}

// An OFD is drawn into a PDF once, when it is read: that PDF is what is recognised, kept and
// laid out. A damaged one, or one that unpacks beyond the file cap, is a row of its own.
TEST_F(Intake, OfdFilesAreReadAsThePdfTheyAreDrawnInto) {
    IntakeOptions options;
    options.maxFileBytes = 1024 * 1024;
    InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const QString resources = "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>";
    const QByteArray res =
        "<ofd:Res xmlns:ofd=\"x\" BaseLoc=\"Res\"><ofd:MultiMedias><ofd:MultiMedia ID=\"5\" "
        "Type=\"Image\"><ofd:MediaFile>qr.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>"
        "</ofd:Res>";
    const QString code =
        "<ofd:ImageObject ID=\"11\" Boundary=\"5 5 30 30\" CTM=\"30 0 0 30 0 0\" "
        "ResourceID=\"5\"/>";
    const ofdfixtures::Entries parts{
        {"Doc_0/DocumentRes.xml", res},
        {"Doc_0/Res/qr.png", fixtures::png(fixtures::qrImage(kPayload, 4))}};
    const QByteArray invoice = ofdfixtures::onePage("0 0 210 140", code, resources, parts);
    ofdfixtures::Entries bomb = parts;
    bomb.push_back({"Doc_0/Res/zeros.bin", QByteArray(1024 * 1024 + 1, '\0')});
    const QByteArray unpacksTooLarge = ofdfixtures::onePage("0 0 210 140", code, resources, bomb);
    ASSERT_LT(unpacksTooLarge.size(), 64 * 1024);

    const auto ids = intake.enqueue({file("发票.ofd", write("a.ofd", invoice)),
                                     file("damaged.ofd", write("b.ofd", invoice.left(300))),
                                     file("bomb.ofd", write("c.ofd", unpacksTooLarge)),
                                     file("good.pdf", write("good.pdf", invoicePdf()))});
    auto got = readings.waitFor(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[ids[0]].recognized) << got[ids[0]].recognitionError;
    EXPECT_EQ(got[ids[0]].fields.number, "12345678");
    // The invoice number the file states (00000001) is not the code's: stated for the page's
    // check, never taken.
    bool stated = false;
    for (const auto& statement : got[ids[0]].statements) {
        stated = stated || (statement.field == "发票号码" && statement.value == "00000001");
    }
    EXPECT_TRUE(stated);
    auto source = intake.source(ids[0]);
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ(source.value().kind, DocumentKind::Pdf);
    EXPECT_TRUE(source.value().bytes->startsWith("%PDF-"));
    for (std::size_t i : {1, 2}) {
        EXPECT_EQ(got[ids[i]].previewError, "OFD文件已损坏或格式不受支持") << i;
        EXPECT_FALSE(got[ids[i]].recognized);
        EXPECT_FALSE(intake.source(ids[i]));
    }
    EXPECT_TRUE(got[ids[3]].recognized);
}

// Who sold and who bought an OFD come only from what the file states: the PDF it is drawn into
// is our own drawing, and its text layer is not the issuer's. Here the drawing shows both
// parties as plainly as a PDF invoice does, and the file states neither.
TEST_F(Intake, AnOfdsPartiesNeverComeFromOurDrawingOfIt) {
    InvoiceIntake intake({}, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    QString text;
    int id = 20;
    const std::tuple<double, double, const char*> runs[] = {
        {10, 20, "名称：甲公司"},
        {10, 30, "纳税人识别号：91310114MAEF222A74"},
        {110, 20, "名称：乙公司"},
        {110, 30, "纳税人识别号：92341882MAK1CDJB6X"}};
    for (const auto& [x, y, run] : runs) {
        text += QString(
                    "<ofd:TextObject ID=\"%1\" Boundary=\"0 0 210 140\" Font=\"1\" "
                    "Size=\"4\"><ofd:TextCode X=\"%2\" Y=\"%3\">%4</ofd:TextCode>"
                    "</ofd:TextObject>")
                    .arg(id++)
                    .arg(x)
                    .arg(y)
                    .arg(QString::fromUtf8(run));
    }
    const auto ids =
        intake.enqueue({file("a.ofd", write("a.ofd", ofdfixtures::onePage("0 0 210 140", text)))});
    auto got = readings.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[ids[0]].previewError, "");
    const auto source = intake.source(ids[0]);
    ASSERT_TRUE(source) << source.error();
    ASSERT_EQ(readPdfParties(*source.value().bytes).seller.name, "乙公司")
        << "the drawing shows the parties, or this test shows nothing";
    EXPECT_TRUE(got[ids[0]].parties.seller.empty());
    EXPECT_TRUE(got[ids[0]].parties.buyer.empty());
}

TEST_F(Intake, FilesWithoutReadablePagesHaveNoSource) {
    InvoiceIntake intake(IntakeOptions{},
                         [this](const std::string& id, const InvoiceReading& reading) {
                             readings.add(id, reading);
                         });
    const auto ids = intake.enqueue({file("bad.pdf", write("bad.pdf", QByteArray("%PDF-1.4 no")))});
    readings.waitFor(1);
    EXPECT_EQ(intake.source(ids[0]).error(), "发票文件没有可用的页面");
}

TEST_F(Intake, ClosingWithWorkQueuedStopsAtOnce) {
    std::vector<IntakeFile> files;
    const std::string path = write("same.pdf", invoicePdf());
    for (int i = 0; i < 200; ++i) files.push_back(file("same.pdf", path));
    {
        InvoiceIntake intake(IntakeOptions{},
                             [this](const std::string& id, const InvoiceReading& reading) {
                                 readings.add(id, reading);
                             });
        intake.enqueue(files);
    }
    // Destroyed with most of the 200 still queued: no handler ran after, none was left hanging.
    EXPECT_LT(readings.waitFor(0).size(), 200u);
}

// A 数电 invoice's XML as the tax platform hands it out.
QByteArray einvoiceXml(const std::string& number) {
    return QByteArray::fromStdString(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EInvoice><Header><InherentLabel>"
        "<GeneralOrSpecialVAT><LabelName>普通发票</LabelName></GeneralOrSpecialVAT>"
        "</InherentLabel></Header><EInvoiceData><SellerInformation><SellerName>某某公司"
        "</SellerName></SellerInformation><BasicInformation><TotalTax-includedAmount>100.00"
        "</TotalTax-includedAmount></BasicInformation></EInvoiceData><TaxSupervisionInfo>"
        "<InvoiceNumber>" +
        number +
        "</InvoiceNumber><IssueTime>2024-01-05</IssueTime></TaxSupervisionInfo></EInvoice>");
}

std::vector<std::string> namesOf(const IntakeListing& listing) {
    std::vector<std::string> names;
    for (const IntakeFile& file : listing.files) names.push_back(file.file.Name);
    return names;
}

TEST_F(Intake, BundlesListTheirInvoicesInPlaceAndAreReadFromMemory) {
    using ofdfixtures::zipOf;
    const QByteArray deepest = zipOf({{"w.pdf", invoicePdf()}});
    const QByteArray deeper =
        zipOf({{"z.xml", einvoiceXml("24112000000048542163")}, {"deepest.zip", deepest}});
    const QByteArray inner = zipOf({{"y.pdf", invoicePdf()}, {"deeper.zip", deeper}});
    const QByteArray bundle = zipOf({{"pdf/x.pdf", invoicePdf()},
                                     {"notes.txt", "not an invoice"},
                                     // Each half of the leftover rule on its own.
                                     {"__MACOSX/pdf/x.pdf", invoicePdf()},
                                     {"pdf/._x.pdf", invoicePdf()},
                                     {"inner.zip", inner},
                                     {"ofd/发票.ofd", ofdfixtures::onePage("0 0 210 140", "")},
                                     // An OFD package named as a bundle is the document it is.
                                     {"package.zip", ofdfixtures::onePage("0 0 210 140", "")}});
    InvoiceListing listing;
    listing.Files = {
        file("a.pdf", write("a.pdf", invoicePdf())), file("b.zip", write("b.zip", bundle)),
        file("c.png", write("c.png", fixtures::png(QImage(8, 8, QImage::Format_RGB32))))};
    listing.Skipped = {"locked.pdf"};
    const IntakeListing opened = openBundles(listing);
    EXPECT_EQ(namesOf(opened),
              (std::vector<std::string>{"a.pdf", "b.zip/pdf/x.pdf", "b.zip/inner.zip/y.pdf",
                                        "b.zip/inner.zip/deeper.zip/z.xml",
                                        "b.zip/inner.zip/deeper.zip/deepest.zip",
                                        "b.zip/ofd/发票.ofd", "b.zip/package.zip", "c.png"}));
    // The text file and the two leftovers of archivers; the bundle four deep is a row that
    // says so.
    EXPECT_EQ(opened.skippedEntries, 3);
    EXPECT_EQ(opened.files[4].failure, "压缩包嵌套过深: 第4层，最多读取3层");
    EXPECT_EQ(opened.skipped, listing.Skipped);
    EXPECT_EQ(opened.files[1].file.Path, "");

    // Listed once: the entries are read from the bundle's memory, not from disk.
    QFile::remove(dir.filePath("b.zip"));
    InvoiceIntake intake({}, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const auto ids = intake.enqueue(opened.files);
    auto got = readings.waitFor(ids.size());
    ASSERT_EQ(got.size(), ids.size());
    const std::pair<int, const char*> formats[] = {
        {1, "PDF"}, {2, "PDF"}, {3, "XML"}, {5, "OFD"}, {6, "OFD"}};
    for (const auto& [index, format] : formats) {
        const InvoiceReading& reading = got[ids[static_cast<size_t>(index)]];
        SCOPED_TRACE(opened.files[static_cast<size_t>(index)].file.Name);
        EXPECT_EQ(reading.previewError, "");
        EXPECT_EQ(reading.format, format);
    }
    EXPECT_TRUE(got[ids[1]].recognized);
    const InvoiceReading& xml = got[ids[3]];
    EXPECT_TRUE(xml.pageless);
    EXPECT_TRUE(xml.recognized);
    EXPECT_EQ(xml.fields.number, "24112000000048542163");
    EXPECT_EQ(xml.parties.seller.name, "某某公司");
    EXPECT_FALSE(intake.source(ids[3]));
    // Each entry is released on its own.
    intake.release({ids[1]});
    EXPECT_FALSE(intake.holds(ids[1]));
    EXPECT_TRUE(intake.source(ids[2]));
}

// One rule tells an OFD package from a bundle, wherever a ZIP archive turns up: the table of
// kinds and the bundle lister agree, and both look where the reader does (OFD.xml at the
// root, in any case).
TEST_F(Intake, KindsAndBundlesTellAnOfdPackageByOneRule) {
    using ofdfixtures::zipOf;
    const QByteArray page = ofdfixtures::pageXml("");
    const QByteArray document = ofdfixtures::documentXml("0 0 210 140");
    const struct {
        const char* name;
        QByteArray zip;
        bool ofd;
    } cases[] = {
        {"OFD.xml at the root",
         zipOf({{"OFD.xml", ofdfixtures::ofdXml()},
                {"Doc_0/Document.xml", document},
                {"Doc_0/Pages/Page_0/Content.xml", page}}),
         true},
        {"ofd.xml in lower case",
         zipOf({{"ofd.xml", ofdfixtures::ofdXml()},
                {"Doc_0/Document.xml", document},
                {"Doc_0/Pages/Page_0/Content.xml", page}}),
         true},
        {"OFD.xml in a folder", zipOf({{"old/OFD.xml", "<a/>"}, {"x.pdf", invoicePdf()}}), false},
        {"no OFD.xml", zipOf({{"x.pdf", invoicePdf()}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kind = documentKindOf(c.zip, "a.zip");
        EXPECT_EQ(kind.ok() && kind.value() == DocumentKind::Ofd, c.ofd);
        InvoiceListing listing;
        listing.Files = {file("a.zip", write("a.zip", c.zip))};
        const IntakeListing opened = openBundles(listing);
        EXPECT_EQ(namesOf(opened) == std::vector<std::string>{"a.zip"}, c.ofd);
    }
}

// The flag of traditional ZIP encryption set on entry `entry` (in archive order), in its local
// and central headers.
QByteArray markedEncrypted(QByteArray zip, int entry) {
    const std::pair<QByteArray, int> headers[] = {{QByteArray("PK\x03\x04", 4), 6},
                                                  {QByteArray("PK\x01\x02", 4), 8}};
    for (const auto& [signature, flagOffset] : headers) {
        int seen = 0;
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            if (seen++ == entry) zip[at + flagOffset] = static_cast<char>(zip[at + flagOffset] | 1);
        }
    }
    return zip;
}

TEST_F(Intake, NothingOfABundleIsLostWithoutARow) {
    using ofdfixtures::zipOf;
    const QByteArray invoice = invoicePdf();
    // An OFD package named .zip that holds other invoices beside its own parts.
    const ofdfixtures::Entries ofdWithOthers{
        {"OFD.xml", ofdfixtures::ofdXml()},
        {"Doc_0/Document.xml", ofdfixtures::documentXml("0 0 210 140")},
        {"Doc_0/Pages/Page_0/Content.xml", ofdfixtures::pageXml("")},
        {"other.pdf", invoice},
        {"more/another.xml", einvoiceXml("24112000000048542163")}};
    const QByteArray bundle = zipOf({{"locked.pdf", invoice},
                                     {"plain.pdf", invoice},
                                     {"locked.txt", "no invoice"},
                                     {"package.zip", zipOf(ofdWithOthers)}});
    InvoiceListing listing;
    listing.Files = {file("b.zip", write("b.zip", markedEncrypted(markedEncrypted(bundle, 0), 2)))};
    const IntakeListing opened = openBundles(listing);
    ASSERT_EQ(namesOf(opened),
              (std::vector<std::string>{"b.zip/locked.pdf", "b.zip/plain.pdf", "b.zip/package.zip",
                                        "b.zip/package.zip/other.pdf",
                                        "b.zip/package.zip/more/another.xml"}));
    EXPECT_EQ(opened.files[0].failure, "文件已加密");
    EXPECT_EQ(opened.skippedEntries, 1);  // the encrypted text file: no invoice either way

    InvoiceIntake intake({}, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const auto ids = intake.enqueue(opened.files);
    auto got = readings.waitFor(ids.size());
    EXPECT_EQ(got[ids[0]].previewError, "文件已加密");
    EXPECT_TRUE(got[ids[1]].recognized) << got[ids[1]].previewError;
    EXPECT_EQ(got[ids[2]].format, "OFD");
    EXPECT_EQ(got[ids[2]].previewError, "");
    EXPECT_TRUE(got[ids[3]].recognized) << got[ids[3]].previewError;
    EXPECT_TRUE(got[ids[4]].recognized) << got[ids[4]].recognitionError;
    EXPECT_TRUE(got[ids[4]].pageless);
}

// The first entry's compressed data with a byte changed.
QByteArray corruptedFirstEntry(QByteArray zip) {
    const auto field = [&](int offset) {
        return static_cast<unsigned char>(zip[offset]) |
               (static_cast<unsigned char>(zip[offset + 1]) << 8);
    };
    const int data = 30 + field(26) + field(28);
    zip[data + 4] = static_cast<char>(zip[data + 4] ^ 0x5A);
    return zip;
}

TEST_F(Intake, ABundleThatCannotBeOpenedIsOneRowAndNothingElseIsLost) {
    using ofdfixtures::zipOf;
    const QByteArray good = zipOf({{"x.pdf", invoicePdf()}, {"y.pdf", invoicePdf()}});
    const std::string damaged = "压缩包已损坏";
    const std::string tooLarge = "压缩包过大：解压后超过文件大小上限或文件数超过10000个";
    const struct {
        const char* name;
        QByteArray bytes;
        BundleLimits limits;
        std::string failure;
    } cases[] = {
        {"not a ZIP", QByteArray("PK\x03\x04 garbage", 12), {}, damaged},
        {"cut short", good.left(good.size() / 2), {}, damaged},
        {"more entries than allowed", good, {200LL * 1024 * 1024, 1, 2}, tooLarge},
        {"unpacking past the cap",
         zipOf({{"x.pdf", QByteArray(1024 * 1024, '%')}}),
         {64 * 1024, 10, 2},
         tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceListing listing;
        listing.Files = {file("bad.zip", write("bad.zip", c.bytes)),
                         file("a.pdf", write("a.pdf", invoicePdf()))};
        const IntakeListing opened = openBundles(listing, c.limits);
        ASSERT_EQ(namesOf(opened), (std::vector<std::string>{"bad.zip", "a.pdf"}));
        EXPECT_EQ(opened.files[0].failure, c.failure);
    }

    // An entry found damaged only when read fails on its own row.
    InvoiceListing listing;
    listing.Files = {file("b.zip", write("b.zip", corruptedFirstEntry(good)))};
    const IntakeListing opened = openBundles(listing);
    ASSERT_EQ(opened.files.size(), 2u);
    InvoiceIntake intake({}, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    std::vector<IntakeFile> files = opened.files;
    files.push_back(openBundles({{file("bad.zip", write("bad.zip", "PK\x03\x04"))}, {}}).files[0]);
    const auto ids = intake.enqueue(files);
    auto got = readings.waitFor(3);
    EXPECT_EQ(got[ids[0]].previewError, damaged);
    EXPECT_TRUE(got[ids[1]].recognized) << got[ids[1]].previewError;
    EXPECT_EQ(got[ids[2]].previewError, damaged);
    EXPECT_EQ(got[ids[2]].format, "");
}

// What a PDF states beside its code joins its reading: a railway e-ticket's embedded data file
// (parties, net amount and tax, the journey, each field as a statement under the file's name),
// a fiscal receipt's amount from the page's text where its link carries none.
TEST_F(Intake, APdfsEmbeddedDataAndPageTextJoinItsReading) {
    using fixtures::PlacedText;
    using fixtures::runsPdf;
    const auto line = [](const char* text, double y, double x = 40) {
        return PlacedText{QString::fromUtf8(text), {x, y}};
    };
    const std::string ticketName = "rai_issuer_20240501_24329000000012345678.xml";
    const std::string ticket = write(
        "ticket.pdf",
        runsPdf({line("电子发票（铁路电子客票）", 40, 200), line("北京南站 G1 上海虹桥站", 200)},
                {{ticketName, fixtures::xbrl("rai", fixtures::kRailway)},
                 // Another XML beside it that is no invoice's data: passed over.
                 {"notes.xml", "<notes><note>1</note></notes>"}},
                "01,51,,24329000000012345678,113.00,20240501,,3ab4f0e1c2"));
    const char* fiscalLink = "http://einvoice.jsczt.cn/page/32060122/0012345678/a1b2c3";
    const std::string receipt =
        write("receipt.pdf",
              runsPdf({line("江苏省医疗门诊收费票据（电子）", 40, 200),
                       line("金额合计（大写）贰拾伍元整", 300), line("（小写）：¥25.00", 300, 400)},
                      {}, fiscalLink));
    const std::string silent = write(
        "silent.pdf", runsPdf({line("江苏省医疗门诊收费票据（电子）", 40, 200)}, {}, fiscalLink));

    InvoiceIntake intake({}, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const auto ids = intake.enqueue(
        {file("ticket.pdf", ticket), file("receipt.pdf", receipt), file("silent.pdf", silent)});
    auto got = readings.waitFor(3);
    ASSERT_EQ(got.size(), 3u);

    const InvoiceReading& rail = got[ids[0]];
    ASSERT_TRUE(rail.recognized) << rail.recognitionError;
    EXPECT_EQ(rail.fields.type, "51");
    EXPECT_EQ(rail.totalWithTax, 113.00);
    EXPECT_EQ(rail.totalSource, "二维码");  // the code's own total is the most exact
    EXPECT_EQ(rail.amountWithoutTax, 103.67);
    EXPECT_EQ(rail.taxAmount, 9.33);
    EXPECT_EQ(rail.taxRate, 0.09);
    EXPECT_EQ(rail.parties.buyer.name, "上海某某贸易有限公司");
    EXPECT_EQ(rail.parties.buyer.taxId, "91310000MA1FL0XX3Q");
    EXPECT_EQ(rail.journey, "北京南 → 上海虹桥 G1 2024-05-03");
    std::vector<std::vector<std::string>> statements;
    for (const auto& s : rail.statements) statements.push_back({s.field, s.source, s.value});
    EXPECT_EQ(statements, (std::vector<std::vector<std::string>>{
                              {"发票号码", ticketName + " 发票号码", "24329000000012345678"},
                              {"开票日期", ticketName + " 开票日期", "2024-05-01"},
                              {"价税合计", ticketName + " 价税合计", "113.00"},
                              {"合计金额", ticketName + " 合计金额", "103.67"},
                              {"合计税额", ticketName + " 合计税额", "9.33"},
                          }));

    for (const std::size_t index : {1u, 2u}) {
        const InvoiceReading& fiscal = got[ids[index]];
        SCOPED_TRACE(index);
        ASSERT_TRUE(fiscal.recognized) << fiscal.recognitionError;
        EXPECT_EQ(fiscal.fields.kind, "财政电子票据");
        EXPECT_EQ(fiscal.fields.number, "0012345678");
    }
    const InvoiceReading& paid = got[ids[1]];
    EXPECT_TRUE(paid.fields.amountKnown);
    EXPECT_DOUBLE_EQ(paid.fields.amount, 25.00);
    EXPECT_EQ(paid.totalWithTax, 25.00);
    EXPECT_EQ(paid.totalSource, "PDF文字");
    // A page that gives no amount leaves it unknown rather than zero.
    const InvoiceReading& unpaid = got[ids[2]];
    EXPECT_FALSE(unpaid.fields.amountKnown);
    EXPECT_EQ(unpaid.totalWithTax, std::nullopt);
    EXPECT_EQ(unpaid.totalSource, "");
}

// What the spool holds now: the bytes of every file in the spool folders under `parent`.
qint64 spooledBytes(const QString& parent) {
    qint64 total = 0;
    const QDir root(parent);
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& slot : QDir(root.filePath(folder)).entryInfoList(QDir::Files)) {
            total += slot.size();
        }
    }
    return total;
}

// A bundle of a few kilobytes may inflate to hundreds of megabytes. Under a memory cap of
// nothing, its entries (and those of the bundle inside it) are never spooled inflated: the
// spool holds the dropped bundle once, and every entry is inflated again to what was read.
TEST_F(Intake, ABundleIsSpooledAsDroppedNotAsItInflates) {
    using ofdfixtures::zipOf;
    // Zeros after the end of the file: a PDF reader does not mind, the ZIP packs them to little.
    const auto padded = [this](int i) {
        return invoicePdf() + QByteArray(2 * 1024 * 1024 + i, '\0');
    };
    ofdfixtures::Entries inner, outer;
    std::vector<QByteArray> expected;
    for (int i = 0; i < 8; ++i) {
        outer.emplace_back("p" + std::to_string(i) + ".pdf", padded(i));
        expected.push_back(outer.back().second);
    }
    for (int i = 8; i < 12; ++i) {
        inner.emplace_back("q" + std::to_string(i) + ".pdf", padded(i));
        expected.push_back(inner.back().second);
    }
    outer.emplace_back("inner.zip", zipOf(inner));
    const QByteArray bundle = zipOf(outer);
    ASSERT_LT(bundle.size(), 1024 * 1024) << "the fixture packs its padding";

    InvoiceListing listing;
    listing.Files = {file("b.zip", write("b.zip", bundle))};
    const IntakeListing opened = openBundles(listing);
    ASSERT_EQ(opened.files.size(), expected.size());

    QTemporaryDir spoolParent;
    IntakeOptions options;
    options.keptBytes = 1;
    options.workers = 2;
    options.spoolParent = spoolParent.path();
    std::atomic<qint64> mostSpooled{0};
    const auto measure = [&]() {
        const qint64 now = spooledBytes(spoolParent.path());
        qint64 seen = mostSpooled.load();
        while (now > seen && !mostSpooled.compare_exchange_weak(seen, now)) {
        }
    };
    InvoiceIntake intake(options, [&](const std::string& id, const InvoiceReading& reading) {
        measure();
        readings.add(id, reading);
    });
    const auto ids = intake.enqueue(opened.files);
    auto got = readings.waitFor(ids.size());
    ASSERT_EQ(got.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(opened.files[i].file.Name);
        EXPECT_TRUE(got[ids[i]].recognized) << got[ids[i]].previewError;
    }
    // Laid out twice over, in an order that makes the bundles come and go.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::size_t at = round == 0 ? i : ids.size() - 1 - i;
            const auto source = intake.source(ids[at]);
            ASSERT_TRUE(source.ok()) << at << ": " << source.error();
            EXPECT_TRUE(*source.value().bytes == expected[at]) << at << " is not what was read";
            EXPECT_EQ(source.value().pageCount, 1);
            measure();
        }
    }
    EXPECT_EQ(mostSpooled.load(), bundle.size()) << "the bundle is spooled once, as dropped";

    // The bundle leaves the spool with the last of its entries.
    intake.release(std::vector<std::string>(ids.begin(), ids.end() - 1));
    EXPECT_TRUE(intake.source(ids.back()).ok());
    intake.release({ids.back()});
    EXPECT_EQ(spooledBytes(spoolParent.path()), 0);
}

// The spool is bounded too: a file that finds no room in memory or on disk is a row that says
// so, and removing files makes room again.
TEST_F(Intake, AFileFindingNoRoomIsARowThatSaysSo) {
    const QByteArray invoice = invoicePdf();
    QTemporaryDir spoolParent;
    IntakeOptions options;
    options.keptBytes = invoice.size();      // one file in memory
    options.maxSpoolBytes = invoice.size();  // and one on disk
    options.workers = 1;
    options.spoolParent = spoolParent.path();
    InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const auto ids = intake.enqueue({file("a.pdf", write("a.pdf", invoice)),
                                     file("b.pdf", write("b.pdf", invoice)),
                                     file("c.pdf", write("c.pdf", invoice))});
    auto got = readings.waitFor(3);
    EXPECT_EQ(got[ids[0]].previewError, "");
    EXPECT_EQ(got[ids[1]].previewError, "");
    EXPECT_EQ(got[ids[2]].previewError, "暂存空间已满，请先移除部分发票");
    EXPECT_TRUE(got[ids[2]].recognized) << "the file was read all the same";
    EXPECT_TRUE(got[ids[2]].pages.empty());
    EXPECT_FALSE(intake.source(ids[2]));
    EXPECT_LE(spooledBytes(spoolParent.path()), invoice.size());

    intake.release({ids[0]});
    const auto more = intake.enqueue({file("d.pdf", write("d.pdf", invoice))});
    got = readings.waitFor(4);
    EXPECT_EQ(got[more[0]].previewError, "");
    for (const std::string& id : {ids[1], more[0]}) EXPECT_TRUE(intake.source(id).ok());
}

}  // namespace
}  // namespace fp::engine
