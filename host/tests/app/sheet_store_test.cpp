#include "app/sheet_store.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sheets/sheet_document.h"

namespace fp {
namespace {

// `sheets` one-picture sheets, named k0, k1, ...
std::vector<SheetStore::Sheet> document(int sheets, const std::string& prefix = "k") {
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "png");
    }
    engine::SheetPlan plan;
    plan.layout = engine::presetLayout(engine::SheetPreset::Single);
    engine::SheetPlan::Slot slot;
    slot.source.bytes = std::make_shared<const QByteArray>(png);
    slot.source.kind = engine::DocumentKind::Image;
    slot.label = "1";
    plan.pages.push_back(std::move(slot));
    auto built = engine::buildSheet(plan);
    EXPECT_TRUE(built.ok());
    const auto pdf = SheetPdf::keep(built.value().pdf, nullptr);
    std::vector<SheetStore::Sheet> named;
    for (int i = 0; i < sheets; ++i)
        named.push_back({prefix + std::to_string(i), false, 0, 0, pdf, {}});
    return named;
}

// What the drawing handlers were told, in the order they were told it.
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<std::string, Result<QByteArray>>> got;

    SheetStore::DrawnHandler handler(const std::string& label) {
        return [this, label](Result<QByteArray> png) {
            std::lock_guard<std::mutex> lock(mutex);
            got.emplace_back(label, std::move(png));
        };
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
};

void waitFor(Answers& answers, std::size_t count) {
    for (int i = 0; i < 6000 && answers.size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QImage decoded(const Result<QByteArray>& png) {
    return png ? QImage::fromData(png.value(), "png") : QImage();
}

// A sheet lives on disk while something holds it, its bytes exactly as built, and leaves the
// disk with its last holder; one the spool refuses stays in memory, whole.
TEST(SheetPdf, KeptInTheSpoolUntilTheLastHolderGoesElseInMemory) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QByteArray pdf = QByteArray("%PDF-1.7 sheet ") + QByteArray(300 * 1024, 'x');
    struct Case {
        const char* name;
        std::int64_t spoolBytes;
        bool inMemory;
    };
    for (const Case& c : {Case{"room in the spool", engine::ByteSpool::kUnbounded, false},
                          Case{"the spool full", 1024, true}}) {
        SCOPED_TRACE(c.name);
        auto spool = std::make_shared<engine::ByteSpool>(parent.path(), c.spoolBytes);
        auto kept = SheetPdf::keep(pdf, spool);
        EXPECT_EQ(kept->inMemory(), c.inMemory);
        EXPECT_EQ(spool->room(), c.spoolBytes - (c.inMemory ? 0 : pdf.size()));
        auto holder = kept;
        kept.reset();
        const auto bytes = holder->bytes();
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value(), pdf);
        holder.reset();
        EXPECT_EQ(spool->room(), c.spoolBytes) << "its slot goes with the last holder";
    }
}

TEST(SheetStore, KeepsTheShownDocumentAndTheNewestOnly) {
    SheetStore store;
    const auto sheets = document(1);
    store.pin(store.add({})->name);
    const auto a = store.add(sheets);
    EXPECT_TRUE(store.showsNothing()) << "a document without sheets shown, one built";
    EXPECT_TRUE(store.pin(a->name));
    EXPECT_FALSE(store.showsNothing());
    const auto b = store.add(sheets);
    const auto c = store.add(sheets);
    EXPECT_NE(store.find(a->name), nullptr) << "the shown document is never dropped";
    EXPECT_EQ(store.find(b->name), nullptr) << "a build the page passed over is not kept";
    EXPECT_NE(store.find(c->name), nullptr);
    EXPECT_FALSE(store.pin(b->name));
    EXPECT_TRUE(store.pin(c->name));
    EXPECT_EQ(store.find(a->name), nullptr) << "once another is shown, the old one goes";
    EXPECT_NE(store.find(c->name), nullptr);
}

// A new document takes the sheets it shares with a kept one as they are; a sheet no kept
// document shows any more is gone, and so is its drawing.
TEST(SheetStore, SheetsOfKeptDocumentsAreTakenAsTheyAre) {
    SheetStore store;
    const auto first = document(2, "a");
    store.pin(store.add(first)->name);
    const auto kept = store.sheet("a1");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->pdf, first[1].pdf) << "the very bytes, not a copy";
    EXPECT_FALSE(store.sheet("b0").has_value());

    const auto second = document(1, "b");
    store.pin(store.add({second[0], *kept})->name);
    EXPECT_TRUE(store.sheet("a1").has_value());
    EXPECT_FALSE(store.sheet("a0").has_value()) << "no kept document shows it";
    Answers answers;
    store.drawSheet("a0", 80, answers.handler("a0"));
    store.drawSheet("a1", 80, answers.handler("a1"));
    waitFor(answers, 2);
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& [label, png] : answers.got) {
        EXPECT_EQ(png.ok(), label == "a1") << label;
    }
}

TEST(SheetStore, DrawsInTheOrderAskedJoinsRepeatsAndDropsWhatIsNoLongerWanted) {
    SheetStore store(true);
    store.pin(store.add(document(3))->name);
    Answers answers;
    store.drawSheet("k0", 100, answers.handler("k0@100"));
    store.drawSheet("k1", 100, answers.handler("k1@100"));
    store.drawSheet("k0", 100, answers.handler("k0@100 again"));  // joins it in its place
    store.drawSheet("k2", 100, answers.handler("k2@100, zoomed since"));
    store.drawSheet("k2", 200, answers.handler("k2@200"));
    store.drawSheet("gone", 100, answers.handler("gone"));
    store.startDrawing();
    waitFor(answers, 6);
    ASSERT_EQ(answers.size(), 6u);

    std::vector<std::string> order;
    for (const auto& [label, png] : answers.got) {
        order.push_back(label + (png ? "" : " ✗"));
    }
    // In the order asked, which is the order the sheets fill in: k2@100 is answered as soon as
    // k2@200 is asked for (a zoom step), the repeat of k0@100 joins the first, "gone" names no
    // kept sheet.
    const std::vector<std::string> expected = {
        "k2@100, zoomed since ✗", "k0@100", "k0@100 again", "k1@100", "k2@200", "gone ✗"};
    EXPECT_EQ(order, expected);
    for (const auto& [label, png] : answers.got) {
        if (!png) continue;
        EXPECT_EQ(decoded(png).width(), label.find("@200") != std::string::npos ? 200 : 100);
    }
}

TEST(SheetStore, ClampsTheWidthAndAnswersEveryAskAtShutdown) {
    Answers answers;
    {
        SheetStore store(true);
        const auto sheets = document(2);
        store.add(sheets);
        store.drawSheet("k0", 1'000'000, answers.handler("huge"));
        store.startDrawing();
        waitFor(answers, 1);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(decoded(answers.got[0].second).width(), SheetStore::kMaxSheetWidth);

        // Asks still waiting when the store goes are answered, not left hanging.
        SheetStore held(true);
        held.add(sheets);
        held.drawSheet("k0", 50, answers.handler("left 1"));
        held.drawSheet("k1", 50, answers.handler("left 2"));
    }
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers.got[1].second.ok());
    EXPECT_FALSE(answers.got[2].second.ok());
}

TEST(SheetStore, ImagePathsAndKeys) {
    const struct {
        std::string path;
        bool ok;
        std::string key;
        int width;
    } cases[] = {
        {"/sheet/0a1b/420", true, "0a1b", 420},
        {"/sheet/" + std::string(64, 'f') + "/99999", true, std::string(64, 'f'), 99999},
        {"/sheet/" + std::string(65, 'f') + "/420", false, "", 0},
        {"/sheet/0A1B/420", false, "", 0},  // keys are lower-case hex
        {"/sheet/0a1b/0", false, "", 0},
        {"/sheet/0a1b/-5", false, "", 0},
        {"/sheet/0a1b/100000", false, "", 0},
        {"/sheet/0a1b/420/", false, "", 0},
        {"/sheet/../420", false, "", 0},
        {"/sheet//420", false, "", 0},
        {"/sheet/0a1b", false, "", 0},
        {"sheet/0a1b/420", false, "", 0},
        {"/sheet/0a1b/4x0", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string key;
        int width = 0;
        EXPECT_EQ(SheetStore::parseImagePath(c.path, key, width), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(width, c.width);
        }
    }
    const std::string key = SheetStore::sheetKey("dual", {"f1#0", "f2#0"});
    std::string parsed;
    int width = 0;
    ASSERT_TRUE(
        SheetStore::parseImagePath("/" + SheetStore::imagePath(key) + "/420", parsed, width));
    EXPECT_EQ(parsed, key);

    // The same pages in the same layout keep their key across builds; anything else changes it.
    EXPECT_EQ(SheetStore::sheetKey("dual", {"f1#0", "f2#0"}), key);
    for (const std::string& other :
         {SheetStore::sheetKey("quad", {"f1#0", "f2#0"}),
          SheetStore::sheetKey("dual|plain", {"f1#0", "f2#0"}),
          SheetStore::sheetKey("dual", {"f2#0", "f1#0"}), SheetStore::sheetKey("dual", {"f1#0"}),
          SheetStore::sheetKey("dual", {"f1#0f2#0"})}) {
        EXPECT_NE(other, key);
    }
}

}  // namespace
}  // namespace fp

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
