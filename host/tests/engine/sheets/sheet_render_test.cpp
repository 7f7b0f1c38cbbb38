#include "engine/sheets/sheet_render.h"

#include <gtest/gtest.h>

#include <QImage>

#include "engine_fixtures.h"

using fp::engine::SheetRenderer;

namespace {

TEST(SheetRenderer, RefusesWhatIsNoPdf) {
    const QByteArray cases[] = {QByteArray(), QByteArray("%PDF-1.4 nothing else"),
                                fixtures::pdf({{{200, 100}}}, "user", "owner")};
    for (const QByteArray& bytes : cases) {
        const auto renderer = SheetRenderer::open(bytes);
        EXPECT_FALSE(renderer) << bytes.left(20).toStdString();
    }
}

TEST(SheetRenderer, DrawsEachPageAtTheAskedSizeOnWhitePaper) {
    // A landscape page with a blue square in its top-left corner, a portrait page turned by
    // /Rotate 90 and left blank.
    fixtures::PdfPage marked{{400, 200}};
    marked.content = "0 0 1 rg 0 100 100 100 re f\n";
    fixtures::PdfPage turned{{300, 500}};
    turned.rotate = 90;
    auto opened = SheetRenderer::open(fixtures::pdf({marked, turned}));
    ASSERT_TRUE(opened) << opened.error();
    const SheetRenderer& renderer = *opened.value();
    ASSERT_EQ(renderer.pageCount(), 2);
    EXPECT_EQ(renderer.pagePoints(0), QSizeF(400, 200));
    EXPECT_EQ(renderer.pagePoints(1), QSizeF(500, 300));
    EXPECT_EQ(renderer.pagePoints(2), QSizeF());

    const auto first = renderer.render(0, QSize(800, 400));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first.value().size(), QSize(800, 400));
    EXPECT_EQ(first.value().format(), QImage::Format_RGB32);
    EXPECT_EQ(first.value().pixel(50, 50), qRgb(0, 0, 255));
    EXPECT_EQ(first.value().pixel(600, 300), qRgb(255, 255, 255));

    const auto blank = renderer.render(1, QSize(250, 150));
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_EQ(blank.value().size(), QSize(250, 150));
    EXPECT_EQ(blank.value().pixel(125, 75), qRgb(255, 255, 255));

    EXPECT_FALSE(renderer.render(2, QSize(100, 100)));
    EXPECT_FALSE(renderer.render(-1, QSize(100, 100)));
    EXPECT_FALSE(renderer.render(0, QSize(0, 100)));
}

}  // namespace
