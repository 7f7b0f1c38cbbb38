#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/stated/pdf_glyphs.h"
#include "text_fixtures.h"

using namespace fp::engine;

namespace {

// Many readers entering poppler at the same moment in a process where poppler has read
// nothing yet, as a drop of a folder of PDFs does on a many-core machine. Poppler builds its
// colour-management state on the first pages it reads, unguarded; readers that race there
// corrupt the heap.
void firstReadsAtOnce() {
    const QByteArray pdf = fixtures::runsPdf(
        {{QStringLiteral("销售方名称"), {40, 40}}, {QStringLiteral("购买方"), {40, 80}}});
    const int count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 4u, 16u));
    std::atomic<int> waiting{count};
    std::vector<std::thread> readers;
    for (int i = 0; i < count; ++i) {
        readers.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            if (firstPageGlyphs(pdf).empty()) std::abort();
        });
    }
    for (std::thread& reader : readers) reader.join();
    std::exit(0);
}

}  // namespace

// Each round runs in a fresh process, so each meets poppler with nothing read yet.
TEST(PdfGlyphsThreads, readersStartingTogetherInAFreshProcessAllRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 100; ++round) {
        EXPECT_EXIT(firstReadsAtOnce(), testing::ExitedWithCode(0), "") << "round " << round;
        if (HasFailure()) break;
    }
}
