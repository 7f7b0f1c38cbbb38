#include "engine/recognition/reading_bounds.h"

#include <gtest/gtest.h>

using namespace fp::engine;

// A file may state a name of millions of characters: what reaches the page is cut and marked.
TEST(ReadingBounds, FieldTextsAreCutToTheirFieldAndMarked) {
    const std::string name(300, 'x');
    std::string chinese;
    for (int i = 0; i < 250; ++i) chinese += "名";
    InvoiceReading reading;
    reading.parties.seller.name = chinese;
    reading.parties.buyer.name = "某某公司";
    reading.parties.buyer.taxId = name;
    reading.fields.number = name;
    reading.notes.assign(150, "提示");
    boundReadingTexts(reading);
    std::string cut;
    for (int i = 0; i < 199; ++i) cut += "名";
    EXPECT_EQ(reading.parties.seller.name, cut + "…");
    EXPECT_EQ(reading.parties.buyer.name, "某某公司");
    EXPECT_EQ(reading.parties.buyer.taxId, std::string(19, 'x') + "…");
    EXPECT_EQ(reading.fields.number, std::string(19, 'x') + "…");
    ASSERT_EQ(reading.notes.size(), 100u);
    EXPECT_EQ(reading.notes.back(), "另有51条提示未列出");
    EXPECT_EQ(cutText(std::string(200, 'y'), 200), std::string(200, 'y'));
}
