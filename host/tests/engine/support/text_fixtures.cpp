#include "text_fixtures.h"

#include <QList>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine_fixtures.h"

namespace fixtures {

namespace {

// The dark modules of a QR code as filled squares of 2.5 pt from (24, 24) pt, top-left-based on
// the 500 pt high page.
std::string qrSquares(const std::string& text) {
    constexpr int kQuiet = 4;  // qrImage's quiet zone, in modules
    constexpr double kCell = 2.5;
    const QImage modules = qrImage(text, 1);
    std::string ops;
    for (int y = kQuiet; y < modules.height() - kQuiet; ++y) {
        for (int x = kQuiet; x < modules.width() - kQuiet; ++x) {
            if (qGray(modules.pixel(x, y)) >= 128) continue;
            ops += std::to_string(24 + (x - kQuiet) * kCell) + " " +
                   std::to_string(500 - 24 - (y - kQuiet + 1) * kCell) + " " +
                   std::to_string(kCell) + " " + std::to_string(kCell) + " re\n";
        }
    }
    return ops + "f\n";
}

}  // namespace

QByteArray runsPdf(const std::vector<PlacedText>& runs, const std::vector<Attachment>& attachments,
                   const std::string& qr) {
    std::map<char32_t, int> codes;
    std::string content = "BT\n";
    for (const PlacedText& run : runs) {
        content += "/F0 " + std::to_string(run.size) + " Tf\n";
        const QList<uint> characters = run.text.toUcs4();
        for (qsizetype i = 0; i < characters.size(); ++i) {
            if (characters[i] == ' ') continue;
            const int code = codes.try_emplace(characters[i], int(codes.size()) + 1).first->second;
            const double step = double(i) * run.advance;
            const double x = run.at.x() + (run.down ? 0 : step);
            const double baseline = 500 - (run.at.y() + (run.down ? step : 0)) - run.size * 0.8;
            content += "1 0 0 1 " + std::to_string(x) + " " + std::to_string(baseline) + " Tm <" +
                       QByteArray::number(code, 16).rightJustified(4, '0').toStdString() + "> Tj\n";
        }
    }
    content += "ET\n";
    if (!qr.empty()) content += qrSquares(qr);
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
        std::to_string(codes.size()) + " beginbfchar\n";
    for (const auto& [character, code] : codes) {
        cmap += "<" + QByteArray::number(code, 16).rightJustified(4, '0').toStdString() + "> <" +
                QByteArray::number(uint(character), 16).rightJustified(4, '0').toStdString() +
                ">\n";
    }
    cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";

    QPDF document;
    document.emptyPDF();
    QPDFObjectHandle font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Generated /Encoding /Identity-H "
        "/DescendantFonts [ << /Type /Font /Subtype /CIDFontType2 /BaseFont /Generated "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/DW 1000 >> ] >>");
    font.replaceKey("/ToUnicode", document.newStream(cmap));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F0", font);
    QPDFObjectHandle page = document.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 800 500] >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", document.newStream(content));
    QPDFPageDocumentHelper(document).addPage(QPDFPageObjectHelper(page), false);
    QPDFEmbeddedFileDocumentHelper files(document);
    for (const Attachment& attachment : attachments) {
        auto fileSpec = QPDFFileSpecObjectHelper::createFileSpec(
            document, attachment.name,
            QPDFEFStreamObjectHelper::createEFStream(document, attachment.bytes.toStdString()));
        files.replaceEmbeddedFile(attachment.name, fileSpec);
    }
    QPDFWriter writer(document);
    return fixtures::written(writer);
}

}  // namespace fixtures
