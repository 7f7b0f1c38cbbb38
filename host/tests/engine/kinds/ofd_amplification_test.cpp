// OFD packages whose references multiply what they hold: each part, picture, font and seal is
// read once, and what is drawn stays bounded whatever the references ask for.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <atomic>

#include "engine/document/picture_decoding.h"
#include "engine/kinds/ofd/ofd_paint.h"
#include "engine/kinds/ofd/ofd_to_pdf.h"
#include "hostile_ofds.h"

using namespace fp::engine;

namespace {

ofd::Package loaded(const QByteArray& ofd) {
    auto package = ofd::loadPackage(ofd);
    EXPECT_TRUE(package) << (package ? "" : package.error());
    return package ? std::move(package).value() : ofd::Package{};
}

int timesParsed(const ofd::Package& package, const QString& path) {
    return static_cast<int>(
        std::count(package.parsedParts.begin(), package.parsedParts.end(), path));
}

// Draws every page of the drawing's package onto a small picture.
void drawAll(ofd::Drawing& drawing, std::vector<std::string>& notes) {
    QImage canvas(100, 50, QImage::Format_RGB32);
    QPainter painter(&canvas);
    for (int i = 0; i < static_cast<int>(drawing.package().pages.size()); ++i) {
        ofd::paintPage(painter, drawing, i, QTransform(), notes);
    }
}

bool hasNote(const std::vector<std::string>& notes, const std::string& text) {
    return std::find(notes.begin(), notes.end(), text) != notes.end();
}

}  // namespace

TEST(OfdAmplification, APartNamedByEveryPageIsParsedOnceAndDrawnWithinTheBound) {
    const ofd::Package package = loaded(hostileofds::pagesSharingOneContent(60, 2'000));
    ASSERT_EQ(package.pages.size(), 60u);
    EXPECT_EQ(timesParsed(package, "doc_0/pages/page_0/content.xml"), 1);
    EXPECT_EQ(package.pages.front().content, package.pages.back().content);

    ofd::DrawingLimits limits;
    limits.maxObjects = 10'000;
    ofd::Drawing drawing(package, limits);
    std::vector<std::string> notes;
    drawAll(drawing, notes);
    EXPECT_EQ(drawing.objectsDrawn(), 10'000);
    EXPECT_TRUE(hasNote(notes, "OFD文档对象过多，其余未绘制"));
}

TEST(OfdAmplification, PagesBeyondTheBoundAreLeftOutWithANote) {
    const ofd::Package package = loaded(hostileofds::pagesSharingOneContent(150, 1));
    EXPECT_EQ(package.pages.size(), 100u);
    EXPECT_TRUE(hasNote(package.notes, "OFD页数超过100页，其余未读取"));
}

TEST(OfdAmplification, AnAnnotationFileNamedAgainIsListedOnce) {
    const ofd::Package package = loaded(hostileofds::annotationsNamedAgain(10'000, 3));
    ASSERT_EQ(package.pages.size(), 1u);
    EXPECT_EQ(package.pages[0].annotations.size(), 3u);
    EXPECT_EQ(timesParsed(package, "doc_0/annots/page_0/annot.xml"), 1);

    // Distinct annotations past the document's bound are left out too.
    const ofd::Package many = loaded(hostileofds::annotationsNamedAgain(1, 5'000));
    EXPECT_EQ(many.pages[0].annotations.size(), 2'000u);
    EXPECT_TRUE(hasNote(many.notes, "OFD注释超过2000个，其余未绘制"));
}

TEST(OfdAmplification, StampsAreBoundedAndShareOneSealDrawing) {
    const ofd::Package package = loaded(hostileofds::stampsReopeningOneSeal(64, 1'000));
    ASSERT_EQ(package.stamps.size(), 64u);
    EXPECT_TRUE(hasNote(package.notes, "OFD签章超过64个，其余未绘制"));
    EXPECT_EQ(timesParsed(package, "doc_0/signs/sign_0/signature.xml"), 1);
    ofd::Drawing drawing(package);
    const ofd::SealDrawing& first = drawing.seal(package.stamps.front().signedValue);
    EXPECT_EQ(&first, &drawing.seal(package.stamps.back().signedValue));
    ASSERT_TRUE(first.drawing) << first.problem;
    std::vector<std::string> notes;
    drawAll(drawing, notes);
    // The page's path and each stamp's one path, drawn from the one seal.
    EXPECT_EQ(drawing.objectsDrawn(), 1 + 64);
}

TEST(OfdAmplification, APictureNamedByManyIdsIsDecodedOnce) {
    const ofd::Package package = loaded(hostileofds::imageIdsNamingOnePicture(60, 1'000));
    ofd::Drawing drawing(package);
    std::vector<std::string> notes;
    drawAll(drawing, notes);
    EXPECT_EQ(drawing.picturesDecoded(), 1);
    EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST(OfdAmplification, PicturesOverTheReadingsOwnLimitAreNotDecoded) {
    const ofd::Package package = loaded(hostileofds::imageIdsNamingOnePicture(2, 1'000));
    ofd::DrawingLimits limits;
    limits.maxPicturePixels = 999 * 999;
    ofd::Drawing drawing(package, limits);
    std::vector<std::string> notes;
    drawAll(drawing, notes);
    EXPECT_TRUE(hasNote(notes, "OFD图像无法解码或过大 doc_0/res/big.png"));
    // Decided by the stated size before decoding: no process-wide setting lets it through.
    const QByteArray big = package.archive->read("doc_0/res/big.png").value_or(QByteArray());
    EXPECT_TRUE(ofd::decodeImage(big, 999 * 999).image.isNull());
    EXPECT_FALSE(ofd::decodeImage(big, 1'000 * 1'000).image.isNull());
    // Refused from its header alone: the picture's data is never read.
    QBuffer device;
    device.setData(big);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    EXPECT_TRUE(readBoundedPicture(reader, 999 * 999).isNull());
    EXPECT_LT(device.pos(), big.size() / 2) << "of " << big.size() << " bytes";
}

TEST(OfdAmplification, AFontNamedByManyIdsIsWrittenOnceToAFolderOfOurPrefix) {
    QFile source("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    if (!source.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no Liberation Sans";
    const ofd::Package package = loaded(hostileofds::fontIdsNamingOneFont(40, source.readAll()));
    ofd::Drawing drawing(package);
    std::vector<std::string> notes;
    drawAll(drawing, notes);
    const QString folder = drawing.fonts().folder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QDir(folder).dirName().startsWith(
        "fp-fonts-" + QString::number(QCoreApplication::applicationPid()) + "-"))
        << folder.toStdString();
    EXPECT_TRUE(drawing.fonts().face("100").embedded);
    EXPECT_TRUE(drawing.fonts().face("139").embedded);
}

TEST(OfdAmplification, DrawingStopsOnceCancelled) {
    const QByteArray ofd = hostileofds::manyPaths(20'000);
    std::atomic<bool> cancelled{true};
    EXPECT_FALSE(convertOfdToPdf(ofd, {}, &cancelled));
    const ofd::Package package = loaded(ofd);
    ofd::Drawing drawing(package, {}, &cancelled);
    std::vector<std::string> notes;
    drawAll(drawing, notes);
    EXPECT_EQ(drawing.objectsDrawn(), 0);
    cancelled = false;
    EXPECT_TRUE(convertOfdToPdf(ofd, {}, &cancelled));
}
