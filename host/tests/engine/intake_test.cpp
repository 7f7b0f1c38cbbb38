#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "engine/invoice_intake.h"
#include "engine_fixtures.h"

namespace fp::engine {
namespace {

const char* kPayload = "01,10,044031900111,12345678,100.00,20240105,12345678901234567890";

// Collects readings as the workers hand them over.
class Readings {
  public:
    void add(const std::string& id, const InvoiceReading& reading) {
        std::lock_guard<std::mutex> lock(mutex_);
        byId_[id] = reading;
        changed_.notify_all();
    }
    // Waits until `count` readings have arrived (or a generous limit passes).
    std::map<std::string, InvoiceReading> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&]() { return byId_.size() >= count; });
        return byId_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, InvoiceReading> byId_;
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
        return InvoiceFileData{name, "", path};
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

    const auto ids = intake.enqueue({file("good.pdf", good), file("photo.png", photo),
                                     file("big.pdf", big), file("vanished.pdf", vanished)},
                                    1.0);
    ASSERT_EQ(ids.size(), 4u);
    auto got = readings.waitFor(4);
    ASSERT_EQ(got.size(), 4u);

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

TEST_F(Intake, ReleasedFilesAreNeverReportedButTheirImagesCanStillBeDrawn) {
    IntakeOptions options;
    options.workers = 1;
    InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    std::vector<InvoiceFileData> files;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        files.push_back(file(name, write(name, invoicePdf())));
    }
    const auto ids = intake.enqueue(files, 1.0);
    // Everything but the first and the last is let go while the one worker is busy.
    intake.release({ids.begin() + 1, ids.end() - 1});
    auto got = readings.waitFor(2);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.count(ids.front()), 1u);
    EXPECT_EQ(got.count(ids.back()), 1u);

    std::promise<Result<PageImage>> image;
    intake.pageImage(ids.front(), 0, [&](Result<PageImage> r) { image.set_value(std::move(r)); });
    auto drawn = image.get_future().get();
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(QImage::fromData(drawn.value().bytes).size(), QSize(1785, 2525));

    // A sheet made before the release may still show a released file's page.
    std::promise<Result<PageImage>> released;
    intake.pageImage(ids[1], 0, [&](Result<PageImage> r) { released.set_value(std::move(r)); });
    EXPECT_TRUE(released.get_future().get().ok());
    std::promise<Result<PageImage>> unknown;
    intake.pageImage("no-such-id", 0,
                     [&](Result<PageImage> r) { unknown.set_value(std::move(r)); });
    EXPECT_FALSE(unknown.get_future().get().ok());
}

TEST_F(Intake, PageImagesAreDrawnAgainFromDiskOnceTheirBytesMadeRoom) {
    IntakeOptions options;
    options.keptBytes = 1;  // nothing stays in memory
    InvoiceIntake intake(options, [this](const std::string& id, const InvoiceReading& reading) {
        readings.add(id, reading);
    });
    const auto ids = intake.enqueue(
        {file("a.pdf", write("a.pdf", invoicePdf())), file("b.pdf", write("b.pdf", invoicePdf()))},
        1.0);
    readings.waitFor(2);
    for (const std::string& id : ids) {
        std::promise<Result<PageImage>> image;
        intake.pageImage(id, 0, [&](Result<PageImage> r) { image.set_value(std::move(r)); });
        auto drawn = image.get_future().get();
        ASSERT_TRUE(drawn.ok()) << drawn.error();
        EXPECT_FALSE(QImage::fromData(drawn.value().bytes).isNull());
    }
}

TEST_F(Intake, PicturesAreServedAsStoredUnlessScaledOrTurned) {
    InvoiceIntake intake(IntakeOptions{},
                         [this](const std::string& id, const InvoiceReading& reading) {
                             readings.add(id, reading);
                         });
    const QImage picture = fixtures::pageWithQr({600, 400}, kPayload, {10, 10, 150, 150});
    const QByteArray png = fixtures::png(picture);
    const QByteArray turned = fixtures::jpegWithOrientation(picture, 6);
    const struct {
        const char* name;
        QByteArray bytes;
        double ratio;
        bool asStored;
        QSize size;
    } cases[] = {
        {"plain.png", png, 1.0, true, {600, 400}},
        {"doubled.png", png, 2.0, false, {1200, 800}},
        {"turned.jpg", turned, 1.0, false, {400, 600}},
    };
    for (const auto& c : cases) {
        const auto ids = intake.enqueue({file(c.name, write(c.name, c.bytes))}, c.ratio);
        std::promise<Result<PageImage>> image;
        intake.pageImage(ids[0], 0, [&](Result<PageImage> r) { image.set_value(std::move(r)); });
        auto served = image.get_future().get();
        ASSERT_TRUE(served.ok()) << c.name << ": " << served.error();
        EXPECT_EQ(served.value().bytes == c.bytes, c.asStored) << c.name;
        EXPECT_EQ(QImage::fromData(served.value().bytes).size(), c.size) << c.name;
    }
}

TEST_F(Intake, ClosingWithWorkQueuedStopsAtOnce) {
    std::vector<InvoiceFileData> files;
    const std::string path = write("same.pdf", invoicePdf());
    for (int i = 0; i < 200; ++i) files.push_back(file("same.pdf", path));
    {
        InvoiceIntake intake(IntakeOptions{},
                             [this](const std::string& id, const InvoiceReading& reading) {
                                 readings.add(id, reading);
                             });
        intake.enqueue(files, 1.0);
    }
    // Destroyed with most of the 200 still queued: no handler ran after, none was left hanging.
    EXPECT_LT(readings.waitFor(0).size(), 200u);
}

}  // namespace
}  // namespace fp::engine
