#include "engine_fixtures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>

namespace fixtures {

QImage qrImage(const std::string& text, int module, bool transparentLight) {
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                        .setEncoding(ZXing::CharacterSet::UTF8)
                                        .setMargin(0)
                                        .encode(text, 0, 0);
    const int quiet = 4;
    const int modules = matrix.width() + 2 * quiet;
    QImage image(modules * module, modules * module, QImage::Format_ARGB32);
    image.fill(transparentLight ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y)) {
                painter.fillRect((x + quiet) * module, (y + quiet) * module, module, module,
                                 Qt::black);
            }
        }
    }
    return image;
}

namespace {

std::string number(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << value;
    return out.str();
}

// PDF user space: origin at the bottom-left, y upwards.
std::string matrixFor(const QRectF& rect, double pageHeight) {
    return number(rect.width()) + " 0 0 " + number(rect.height()) + " " + number(rect.x()) + " " +
           number(pageHeight - rect.y() - rect.height()) + " cm";
}

std::string boxFor(const QRectF& rect, double pageHeight) {
    return "[" + number(rect.x()) + " " + number(pageHeight - rect.bottom()) + " " +
           number(rect.right()) + " " + number(pageHeight - rect.y()) + "]";
}

QPDFObjectHandle imageObject(QPDF& pdf, const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    std::string data;
    data.reserve(static_cast<size_t>(image.width() * image.height() * 3));
    for (int y = 0; y < image.height(); ++y) {
        data.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                    static_cast<size_t>(image.width() * 3));
    }
    QPDFObjectHandle stream = pdf.newStream(data);
    stream.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 /Width " +
        std::to_string(image.width()) + " /Height " + std::to_string(image.height()) + " >>"));
    return stream;
}

}  // namespace

QByteArray written(QPDFWriter& writer) {
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                      static_cast<qsizetype>(buffer->getSize()));
}

QByteArray pdf(const std::vector<PdfPage>& pages, const std::string& userPassword,
               const std::string& ownerPassword) {
    QPDF document;
    document.emptyPDF();
    QPDFPageDocumentHelper pageHelper(document);
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    for (const PdfPage& page : pages) {
        const double height = page.points.height();
        std::string content;
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        for (size_t i = 0; i < page.images.size(); ++i) {
            const std::string name = "/Im" + std::to_string(i);
            xobjects.replaceKey(name, imageObject(document, page.images[i].image));
            content += "q " + matrixFor(page.images[i].rect, height) + " " + name + " Do Q\n";
        }
        content += page.content;
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        if (page.helvetica) {
            resources.replaceKey("/Font",
                                 QPDFObjectHandle::parse("<< /Helv << /Type /Font /Subtype /Type1 "
                                                         "/BaseFont /Helvetica >> >>"));
        }
        QPDFObjectHandle pageObject = document.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + number(page.points.width()) + " " + number(height) +
            "] /Rotate " + std::to_string(page.rotate) + " >>"));
        pageObject.replaceKey("/Resources", resources);
        if (!page.cropBox.isEmpty()) {
            pageObject.replaceKey("/CropBox",
                                  QPDFObjectHandle::parse(boxFor(page.cropBox, height)));
        }
        pageObject.replaceKey("/Contents", document.newStream(content));
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        for (size_t i = 0; i < page.annotations.size(); ++i) {
            const Annotation& annotation = page.annotations[i];
            const QRectF& r = annotation.rect;
            QPDFObjectHandle appearance = document.newStream("1 0 0 rg 0 0 " + number(r.width()) +
                                                             " " + number(r.height()) + " re f");
            appearance.replaceDict(
                QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 " +
                                        number(r.width()) + " " + number(r.height()) + "] >>"));
            QPDFObjectHandle annot = document.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype " + annotation.subtype + " /Rect " + boxFor(r, height) +
                " /F " + std::to_string(annotation.flags) + " >>"));
            annot.replaceKey("/AP", QPDFObjectHandle::newDictionary());
            annot.getKey("/AP").replaceKey("/N", appearance);
            if (annotation.subtype == "/Widget") {
                annot.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
                annot.replaceKey("/T", QPDFObjectHandle::newString("seal" + std::to_string(i)));
                annot.replaceKey("/P", pageObject);
                fields.appendItem(annot);
            }
            annots.appendItem(annot);
        }
        if (!page.annotations.empty()) pageObject.replaceKey("/Annots", annots);
        pageHelper.addPage(QPDFPageObjectHelper(pageObject), false);
    }
    if (fields.getArrayNItems() > 0) {
        QPDFObjectHandle form = QPDFObjectHandle::parse("<< /SigFlags 3 >>");
        form.replaceKey("/Fields", fields);
        document.getRoot().replaceKey("/AcroForm", document.makeIndirectObject(form));
    }
    QPDFWriter writer(document);
    if (!userPassword.empty() || !ownerPassword.empty()) {
        writer.setR6EncryptionParameters(userPassword.c_str(), ownerPassword.c_str(), true, true,
                                         true, true, true, true, qpdf_r3p_full, true);
    }
    return written(writer);
}

QByteArray pdfWithUndecodableContent(const PdfPage& page) {
    const QByteArray sound = pdf({page});
    QPDF document;
    document.processMemoryFile("sound.pdf", sound.constData(), static_cast<size_t>(sound.size()));
    QPDFObjectHandle garbage = document.newStream();
    garbage.replaceStreamData("not deflated at all", QPDFObjectHandle::newName("/FlateDecode"),
                              QPDFObjectHandle::newNull());
    garbage.setFilterOnWrite(false);
    QPDFPageDocumentHelper(document).getAllPages().front().addPageContents(garbage, false);
    QPDFWriter writer(document);
    return written(writer);
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray jpegWithOrientation(const QImage& image, int orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 95);
    // APP1 "Exif": a little-endian TIFF header and one IFD holding only Orientation (0x0112).
    const unsigned char tiff[] = {
        'I',
        'I',
        0x2A,
        0x00,
        0x08,
        0x00,
        0x00,
        0x00,  // header, IFD at offset 8
        0x01,
        0x00,  // one entry
        0x12,
        0x01,
        0x03,
        0x00,
        0x01,
        0x00,
        0x00,
        0x00,  // Orientation, SHORT, count 1
        static_cast<unsigned char>(orientation),
        0x00,
        0x00,
        0x00,  // the value
        0x00,
        0x00,
        0x00,
        0x00,  // no next IFD
    };
    QByteArray payload("Exif\0\0", 6);
    payload.append(reinterpret_cast<const char*>(tiff), sizeof(tiff));
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xE1));
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage pageWithQr(QSize size, const std::string& text, const QRect& rect) {
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(rect, qrImage(text));
    return page;
}

QString pdfText(const QByteArray& pdf) {
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty()) return {};
    QTemporaryDir dir;
    QFile file(dir.filePath("sheet.pdf"));
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(pdf);
    file.close();
    QProcess process;
    process.start(tool, {"-enc", "UTF-8", file.fileName(), "-"});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace fixtures
