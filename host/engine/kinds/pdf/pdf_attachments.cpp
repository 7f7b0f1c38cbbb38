#include "engine/kinds/pdf/pdf_attachments.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <stdexcept>

#include "core/common/text.h"
#include "engine/kinds/pdf/qpdf_bytes.h"

namespace fp::engine {

std::vector<PdfAttachment> pdfAttachments(const QByteArray& pdf, const std::string& ending,
                                          qint64 maxBytes) {
    std::vector<PdfAttachment> found;
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("invoice.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
        QPDFEmbeddedFileDocumentHelper files(document);
        if (!files.hasEmbeddedFiles()) return found;
        for (const auto& [key, fileSpec] : files.getEmbeddedFiles()) {
            const std::string name = fileSpec->getFilename();
            const std::string lower = asciiLower(name);
            if (lower.size() < ending.size() ||
                lower.compare(lower.size() - ending.size(), ending.size(), ending) != 0) {
                continue;
            }
            QPDFObjectHandle stream = fileSpec->getEmbeddedFileStream();
            if (!stream.isStream()) continue;
            QByteArray bytes;
            CappedBytes pipeline(bytes, maxBytes, maxBytes);
            try {
                if (!stream.pipeStreamData(&pipeline, 0, qpdf_dl_generalized)) continue;
            } catch (const std::length_error&) {
                continue;
            }
            found.push_back({name, std::move(bytes)});
        }
    } catch (const std::exception&) {
        return {};
    }
    return found;
}

}  // namespace fp::engine
