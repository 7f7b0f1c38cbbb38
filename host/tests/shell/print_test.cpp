/*
 * Prints black sheets into temporary PDF files through printPages and checks the sizes it asks for
 * and the output it leaves. blackSheets builds the job and can record each requested size; the
 * placement test reloads the PDF, renders it and probes single pixels with dark, so paint and bare
 * paper tell where a sheet landed. The PDFs are read while their QPrinter is still alive, so
 * printPages has to finish the file before it returns.
 */
#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>

#include "shell/printing.h"

namespace {

// Pages drawn solid black edge to edge, so the printout shows exactly where each landed.
fp::shell::PrintJob blackSheets(std::vector<bool> landscape, std::vector<QSize>* asked) {
    // The job copies the orientation flags but holds only the pointer to `asked`, so that vector
    // must outlive the printing; null turns recording off.
    fp::shell::PrintJob job;
    job.pageCount = static_cast<int>(landscape.size());
    job.landscape = [landscape](int index) { return landscape.at(index); };
    job.open = [asked]() -> fp::Result<fp::shell::DrawPage> {
        return fp::shell::DrawPage([asked](int, QSize size) {
            if (asked) asked->push_back(size);
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::black);
            return image;
        });
    };
    return job;
}

// A PDF printer writing into `dir`.
void printToPdf(QPrinter& printer, const QTemporaryDir& dir) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("out.pdf"));
}

// Takes fractions of the image, not pixels. Clamping maps 1.0, which would give x = width, onto
// the last column. The image must not be empty, or the upper bound would be -1.
bool dark(const QImage& image, double fx, double fy) {
    const int x = std::clamp(int(fx * image.width()), 0, image.width() - 1);
    const int y = std::clamp(int(fy * image.height()), 0, image.height() - 1);
    // Qt PDF leaves unpainted paper transparent.
    const QRgb pixel = image.pixel(x, y);
    // A fully transparent pixel with zero colour has a grey value of 0, so without the alpha test
    // bare paper would count as dark.
    return qAlpha(pixel) > 128 && qGray(pixel) < 100;
}

TEST(PrintPages, EachSheetIsFittedToThePaperUndistortedAndCentredInItsOrientation) {
    const struct {
        const char* name;
        QPageSize::PageSizeId paper;
    } papers[] = {
        {"A4", QPageSize::A4}, {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal},
        {"A5", QPageSize::A5}, {"A3", QPageSize::A3},
    };
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Millimeter);
    for (const auto& paper : papers) {
        SCOPED_TRACE(paper.name);
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("out.pdf"));
        printer.setPageSize(QPageSize(paper.paper));
        std::vector<QSize> asked;
        ASSERT_TRUE(fp::shell::printPages(printer, blackSheets({false, true, false}, &asked)));

        QPdfDocument printed;
        ASSERT_EQ(printed.load(dir.filePath("out.pdf")), QPdfDocument::Error::None);
        ASSERT_EQ(printed.pageCount(), 3) << "one paper sheet per page, no blank ones";
        const QSizeF paperMm = QPageSize(paper.paper).size(QPageSize::Millimeter);
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(page);
            const bool landscape = page == 1;
            const QSizeF expectedPaper = landscape ? paperMm.transposed() : paperMm;
            const QSizeF points = printed.pagePointSize(page);
            // A point is 1/72 inch: an A4 width of 595 points is 209.9 mm, so the half millimetre
            // absorbs rounding to whole points.
            EXPECT_NEAR(points.width() / 72 * 25.4, expectedPaper.width(), 0.5);
            EXPECT_NEAR(points.height() / 72 * 25.4, expectedPaper.height(), 0.5);

            // Where the A4 sheet should lie on the paper, in fractions of the paper.
            const QSizeF sheet = landscape ? a4.transposed() : a4;
            // The smaller ratio makes both sides fit. Portrait A4 on Letter: min(215.9/210,
            // 279.4/297) = 0.941, so w is about 0.915, left about 0.042 and top 0. On Legal the
            // width is the limit instead, and top is about 0.07.
            const double scale = std::min(expectedPaper.width() / sheet.width(),
                                          expectedPaper.height() / sheet.height());
            const double w = sheet.width() * scale / expectedPaper.width();
            const double h = sheet.height() * scale / expectedPaper.height();
            const double left = (1 - w) / 2;
            const double top = (1 - h) / 2;
            // Two pixels per millimetre of the expected paper, so portrait A4 is rendered at about
            // 420 x 594.
            const QImage image = printed.render(
                page, QSize(int(expectedPaper.width() * 2), int(expectedPaper.height() * 2)));
            // The corner probes sit 1% inside the sheet, so rounding at its edge does not decide
            // the result.
            const double in = 0.01;
            EXPECT_TRUE(dark(image, left + in, top + in));
            EXPECT_TRUE(dark(image, left + w - in, top + h - in));
            EXPECT_TRUE(dark(image, 0.5, 0.5));
            // Margins are probed halfway across, and only when wider than 2% of the paper. On A5
            // the spare strip is about 0.2%, too thin to hit reliably, so it is not checked.
            if (left > 0.02) {
                EXPECT_FALSE(dark(image, left / 2, 0.5)) << "left margin";
                EXPECT_FALSE(dark(image, 1 - left / 2, 0.5)) << "right margin";
            }
            if (top > 0.02) {
                EXPECT_FALSE(dark(image, 0.5, top / 2)) << "top margin";
                EXPECT_FALSE(dark(image, 0.5, 1 - top / 2)) << "bottom margin";
            }
            // The sheet is drawn with A4's proportions, never stretched to the paper's.
            const QSize drawn = asked.at(page);
            EXPECT_NEAR(double(drawn.width()) / drawn.height(), sheet.width() / sheet.height(),
                        0.01);
        }
    }
}

// The four-per-sheet layout's sheets are all landscape: the very first paper sheet is turned
// too, not only the ones after a page break.
TEST(PrintPages, ALandscapeFirstSheetStartsOnLandscapePaper) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printToPdf(printer, dir);
    ASSERT_TRUE(fp::shell::printPages(printer, blackSheets({true, true}, nullptr)));
    QPdfDocument printed;
    ASSERT_EQ(printed.load(dir.filePath("out.pdf")), QPdfDocument::Error::None);
    ASSERT_EQ(printed.pageCount(), 2);
    for (int page = 0; page < 2; ++page) {
        const QSizeF points = printed.pagePointSize(page);
        EXPECT_GT(points.width(), points.height()) << "page " << page;
    }
}

// A sheet is drawn at the printer's resolution, but never finer than 300 dpi: a 1200-dpi
// printer would otherwise ask for 16 times the pixels for no visible gain.
TEST(PrintPages, SheetsAreDrawnAtThePrintersResolutionUpTo300Dpi) {
    // A4 is 210 x 297 mm, so 300 dpi gives 210 / 25.4 * 300 = 2480 by 3508 pixels; uncapped, 1200
    // dpi would give about 9921 by 14031.
    const struct {
        int dpi;
        QSize expected;  // A4 at min(dpi, 300)
    } cases[] = {
        {150, {1240, 1754}},
        {300, {2480, 3508}},
        {600, {2480, 3508}},
        {1200, {2480, 3508}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printToPdf(printer, dir);
        printer.setResolution(c.dpi);
        // If the printer did not take the resolution, the case would be measuring some other dpi.
        ASSERT_EQ(printer.resolution(), c.dpi);
        std::vector<QSize> asked;
        ASSERT_TRUE(fp::shell::printPages(printer, blackSheets({false}, &asked)));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NEAR(asked[0].width(), c.expected.width(), 2);
        EXPECT_NEAR(asked[0].height(), c.expected.height(), 2);
    }
}

TEST(PrintPages, AnEmptyJobPrintsNothing) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("out.pdf"));
    EXPECT_TRUE(fp::shell::printPages(printer, blackSheets({}, nullptr)));
    // Success alone is not enough: the output file must not even have been created.
    EXPECT_FALSE(QFile::exists(dir.filePath("out.pdf")));
}

}  // namespace
