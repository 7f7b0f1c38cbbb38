#include "engine/document_kind.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

#include "core/common/text.h"
#include "core/files/invoice_files.h"
#include "engine/document_readers.h"
#include "engine/engine_error.h"
#include "engine/ofd_document.h"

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

// An OFD package is a ZIP archive with an OFD.xml entry.
bool holdsOfd(const QByteArray& bytes) {
    return isZip(bytes) && bytes.contains("OFD.xml");
}

}  // namespace

const std::vector<DocumentKindInfo>& documentKinds() {
    static const std::vector<DocumentKindInfo> kinds{
        {DocumentKind::Pdf,
         {".pdf"},
         "application/pdf",
         holdsPdf,
         detail::openPdfDocument,
         nullptr},
        {DocumentKind::Image,
         {".png", ".jpg", ".jpeg"},
         "image/*",
         holdsPicture,
         detail::openImageDocument,
         nullptr},
        {DocumentKind::Ofd,
         {".ofd"},
         "application/ofd",
         holdsOfd,
         detail::openOfdDocument,
         drawOfdAsPdf},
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

}  // namespace fp::engine
