#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "engine/document_kind.h"
#include "engine/invoice_reading.h"
#include "engine/ofd_package.h"
#include "engine/ofd_to_pdf.h"
#include "engine/sheet_document.h"
#include "engine/sheet_render.h"

using namespace fp::engine;

namespace {

QByteArray sample(const QString& name) {
    QFile file(QDir(QStringLiteral(FP_OFD_SAMPLES_DIR)).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool haveSamples() {
    return QDir(QStringLiteral(FP_OFD_SAMPLES_DIR)).exists("converter-1.ofd");
}

bool isSealRed(QRgb pixel) {
    return qRed(pixel) > 150 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The share of seal-red pixels in `box` of `image`.
double redShare(const QImage& image, const QRect& box) {
    const QRect area = box.intersected(image.rect());
    if (area.isEmpty()) return 0;
    qint64 red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) red += isSealRed(image.pixel(x, y));
    }
    return double(red) / (qint64(area.width()) * area.height());
}

TEST(OfdSamples, TheInvoicesAreReadFromTheirCodes) {
    if (!haveSamples()) GTEST_SKIP() << "no OFD samples in " << FP_OFD_SAMPLES_DIR;
    const struct {
        const char* name;
        const char* qrText;
        const char* number;
    } cases[] = {
        {"converter-1.ofd",
         "01,10,033002000211,83089647,510.68,20200723,16197833567414507415,0941,", "83089647"},
        {"converter-999.ofd",
         "01,10,050001700111,12235358,10000.00,20200805,16630282980991510014,7257", "12235358"},
        {"converter-draw_param_ref.ofd",
         "01,10,011002680026,71500013,9709.00,20200220,03272875819686271285,1818,", "71500013"},
        {"converter-20240531141733.ofd", "01,31,,24112000000048542163,4449.00,20240528,,B2B6",
         "24112000000048542163"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InvoiceReading reading =
            readInvoice(sample(c.name), DocumentKind::Ofd, OpenOptions());
        EXPECT_EQ(reading.previewError, "");
        ASSERT_TRUE(reading.recognized) << reading.consoleDetail;
        EXPECT_EQ(reading.fields.qrText, c.qrText);
        EXPECT_EQ(reading.fields.number, c.number);
    }
}

}  // namespace
