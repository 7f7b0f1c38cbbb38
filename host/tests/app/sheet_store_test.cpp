#include "app/sheet_store.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sheets/sheet_document.h"

namespace fp {
namespace {

// A sheet document of `sheets` one-picture sheets, with its sheets named k0, k1, ...
std::pair<QByteArray, std::vector<SheetStore::Sheet>> document(int sheets,
                                                               const std::string& prefix = "k") {
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "png");
    }
    engine::SheetRequest request;
    request.layout = engine::presetLayout(engine::SheetPreset::Single);
    const auto bytes = std::make_shared<const QByteArray>(png);
    std::vector<SheetStore::Sheet> named;
    for (int i = 0; i < sheets; ++i) {
        request.pages.push_back({bytes, engine::DocumentKind::Image, 0});
        named.push_back({prefix + std::to_string(i), false});
    }
    auto built = engine::buildSheetDocument(request);
    EXPECT_TRUE(built.ok());
    return {built.value().pdf, named};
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

TEST(SheetStore, KeepsTheShownDocumentAndTheNewestOnly) {
    SheetStore store;
    auto [pdf, sheets] = document(1);
    const auto a = store.add(pdf, sheets);
    EXPECT_TRUE(store.pin(a->name));
    const auto b = store.add(pdf, sheets);
    const auto c = store.add(pdf, sheets);
    EXPECT_NE(store.find(a->name), nullptr) << "the shown document is never dropped";
    EXPECT_EQ(store.find(b->name), nullptr) << "a build the page passed over is not kept";
    EXPECT_NE(store.find(c->name), nullptr);
    EXPECT_FALSE(store.pin(b->name));
    EXPECT_TRUE(store.pin(c->name));
    EXPECT_EQ(store.find(a->name), nullptr) << "once another is shown, the old one goes";
    EXPECT_NE(store.find(c->name), nullptr);
}

TEST(SheetStore, DrawsTheNewestAskFirstJoinsRepeatsAndDropsWhatIsNoLongerWanted) {
    SheetStore store(true);
    auto [pdf, sheets] = document(3);
    store.pin(store.add(pdf, sheets)->name);
    Answers answers;
    store.drawSheet("k0", 100, answers.handler("k0@100"));
    store.drawSheet("k1", 100, answers.handler("k1@100"));
    store.drawSheet("k0", 100, answers.handler("k0@100 again"));  // joins, moves up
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
    // "gone" is newest but names no kept sheet; k2@100 was asked for before a zoom step.
    const std::vector<std::string> expected = {"gone ✗", "k2@100, zoomed since ✗", "k2@200",
                                               "k0@100", "k0@100 again",           "k1@100"};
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
        auto [pdf, sheets] = document(2);
        store.add(pdf, sheets);
        store.drawSheet("k0", 1'000'000, answers.handler("huge"));
        store.startDrawing();
        waitFor(answers, 1);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(decoded(answers.got[0].second).width(), SheetStore::kMaxSheetWidth);

        // Asks still waiting when the store goes are answered, not left hanging.
        SheetStore held(true);
        held.add(pdf, sheets);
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
