#include "engine/document_kind.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

#include "engine/engine_error.h"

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

std::string lowerEnding(std::string_view name) {
    const auto dot = name.find_last_of("./\\");
    if (dot == std::string_view::npos || name[dot] != '.') return {};
    std::string ending(name.substr(dot));
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

}  // namespace

const std::vector<DocumentKindInfo>& documentKinds() {
    static const std::vector<DocumentKindInfo> kinds{
        {DocumentKind::Pdf, {".pdf"}, "application/pdf", holdsPdf},
        {DocumentKind::Image, {".png", ".jpg", ".jpeg"}, "image/*", holdsPicture},
    };
    return kinds;
}

Result<DocumentKind> documentKindOf(const QByteArray& bytes, std::string_view name) {
    if (bytes.isEmpty()) return engineError(EngineError::EmptyFile);
    for (const DocumentKindInfo& info : documentKinds()) {
        if (info.holds(bytes)) return info.kind;
    }
    const std::string ending = lowerEnding(name);
    for (const DocumentKindInfo& info : documentKinds()) {
        if (std::find(info.endings.begin(), info.endings.end(), ending) != info.endings.end()) {
            return info.kind;
        }
    }
    return engineError(EngineError::ImageUndecodable);
}

}  // namespace fp::engine
