#include "engine/kinds/document_kind.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

#include "core/common/text.h"
#include "core/files/invoice_files.h"
#include "engine/common/engine_error.h"
#include "engine/kinds/image/image_document.h"
#include "engine/kinds/ofd/ofd_archive.h"
#include "engine/kinds/ofd/ofd_document.h"
#include "engine/kinds/pdf/pdf_document.h"
#include "engine/kinds/xml/einvoice_xml.h"

namespace fp::engine {

namespace {

// PDF readers look for the header in the first kilobyte, as PDFium does.
bool holdsPdf(const QByteArray& bytes) {
    return bytes.left(1024).contains("%PDF-");
}

bool holdsPicture(const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

bool isZip(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("PK\x03\x04", 4));
}

// Any XML document: the tax platform's invoice XML reader says whether it is one.
bool holdsXml(const QByteArray& bytes) {
    QByteArrayView start(bytes.constData(), std::min<qsizetype>(bytes.size(), 1024));
    if (start.startsWith("\xEF\xBB\xBF")) start = start.sliced(3);
    start = start.trimmed();
    return start.startsWith("<?xml") || (start.startsWith("<") && start.contains(">"));
}

}  // namespace

const std::vector<DocumentKindInfo>& documentKinds() {
    static const std::vector<DocumentKindInfo> kinds{
        {DocumentKind::Pdf, {".pdf"}, "PDF", holdsPdf, openPdfDocument, nullptr, nullptr},
        // Before pictures: an image plugin for SVG would claim any XML.
        {DocumentKind::Xml, {".xml"}, "XML", holdsXml, nullptr, nullptr, readEInvoiceXml},
        {DocumentKind::Image,
         {".png", ".jpg", ".jpeg"},
         "图片",
         holdsPicture,
         openImageDocument,
         nullptr,
         nullptr},
        {DocumentKind::Ofd,
         {".ofd"},
         "OFD",
         ofd::holdsOfdPackage,
         openOfdDocument,
         drawOfdAsPdf,
         nullptr},
    };
    return kinds;
}

const DocumentKindInfo& documentKindInfo(DocumentKind kind) {
    for (const DocumentKindInfo& info : documentKinds()) {
        if (info.kind == kind) return info;
    }
    return documentKinds().front();
}

std::vector<std::string> documentEndings() {
    std::vector<std::string> endings;
    for (const DocumentKindInfo& info : documentKinds()) {
        endings.insert(endings.end(), info.endings.begin(), info.endings.end());
    }
    return endings;
}

Result<DocumentKind> documentKindOf(const QByteArray& bytes, std::string_view name) {
    if (bytes.isEmpty()) return engineError(EngineError::EmptyFile);
    for (const DocumentKindInfo& info : documentKinds()) {
        if (info.holds(bytes)) return info.kind;
    }
    if (isZip(bytes)) return engineError(EngineError::OfdDamaged);
    const std::string ending = asciiLower(fileExtension(name));
    for (const DocumentKindInfo& info : documentKinds()) {
        if (std::find(info.endings.begin(), info.endings.end(), ending) != info.endings.end()) {
            return info.kind;
        }
    }
    return engineError(EngineError::ImageUndecodable);
}

Result<std::unique_ptr<InvoiceDocument>> openInvoiceDocument(const QByteArray& bytes,
                                                             DocumentKind kind,
                                                             const OpenOptions& options) {
    if (bytes.isEmpty()) return engineError(EngineError::EmptyFile);
    const auto open = documentKindInfo(kind).open;
    if (!open) return engineError(EngineError::NoPageImage);
    return open(bytes, options);
}

}  // namespace fp::engine
