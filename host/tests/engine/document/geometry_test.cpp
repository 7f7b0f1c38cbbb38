#include <gtest/gtest.h>

#include "engine/document/invoice_document.h"
#include "engine/recognition/qr_scan.h"

using fp::engine::imageTargetSize;
using fp::engine::OpenOptions;
using fp::engine::pdfPageImageSize;
using fp::engine::scanRegionRect;

namespace {

TEST(PageImageSize, PdfPagesAreThreeTimesTheirPointsWithFractionsDropped) {
    const struct {
        QSizeF points;
        QSize pixels;
    } cases[] = {
        {{595.28, 841.89}, {1785, 2525}},   // A4
        {{841.89, 595.276}, {2525, 1785}},  // A4 landscape
        {{595, 420}, {1785, 1260}},         // a 420 x 595 page turned by /Rotate 90
        {{1652.778, 1100}, {4958, 3300}},
        {{609.44, 394.01}, {1828, 1182}},
        {{0.2, 0.2}, {0, 0}},  // refused when opened
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdfPageImageSize(c.points, 3.0), c.pixels) << c.points.width();
    }
}

// Images keep their own size whatever screen the window is on; only the cap applies.
TEST(PageImageSize, ImagesAreCappedAtTheirLongerEdge) {
    const struct {
        QSize natural;
        QSize pixels;
    } cases[] = {
        {{14000, 7000}, {7000, 3500}}, {{4032, 3024}, {4032, 3024}},  // a 12-MP photo as it is
        {{1000, 800}, {1000, 800}},    {{7000, 10}, {7000, 10}},
        {{21000, 3}, {7000, 1}},                                       // never below one pixel
        {{3, 21000}, {1, 7000}},       {{10000, 3333}, {7000, 2333}},  // 2333.1
        {{10000, 3335}, {7000, 2335}},                                 // 2334.5 rounds up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(imageTargetSize(c.natural, OpenOptions{}), c.pixels)
            << c.natural.width() << "x" << c.natural.height();
    }
}

TEST(ScanRegionRect, CropsTheTopLeftAsThePageDid) {
    const struct {
        QSize image;
        QRect first, second, third;
    } cases[] = {
        {{1785, 2525}, {0, 0, 749, 1060}, {0, 0, 892, 1262}, {0, 0, 1035, 1161}},
        {{2525, 1785}, {0, 0, 1060, 749}, {0, 0, 1262, 892}, {0, 0, 1464, 821}},
        {{1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {{2, 3}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    const auto& regions = fp::engine::ScanOptions{}.regions;
    for (const auto& c : cases) {
        const int w = c.image.width();
        const int h = c.image.height();
        EXPECT_EQ(scanRegionRect(w, h, regions[0]), c.first) << w << "x" << h;
        EXPECT_EQ(scanRegionRect(w, h, regions[1]), c.second) << w << "x" << h;
        EXPECT_EQ(scanRegionRect(w, h, regions[2]), c.third) << w << "x" << h;
    }
    // Regions off the corner are clipped to the image.
    EXPECT_EQ(scanRegionRect(100, 100, {0.9, 0.5, 0.5, 0.8}), QRect(90, 50, 10, 50));
}

}  // namespace
