#include "engine/kinds/pdf/pdf_attachments.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <stdexcept>

#include "core/common/text.h"

namespace fp::engine {

namespace {

// Collects a stream's decoded bytes and gives up past the cap, so a small stream that inflates
// to gigabytes costs no more than the cap.
class CappedPipeline : public Pipeline {
  public:
    CappedPipeline(QByteArray& out, qint64 cap)
        : Pipeline("capped", nullptr), out_(out), cap_(cap) {}
    void write(unsigned char const* data, size_t length) override {
        if (out_.size() + static_cast<qint64>(length) > cap_) throw std::length_error("too large");
        out_.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    }
    void finish() override {}

  private:
    QByteArray& out_;
    qint64 cap_;
};

}  // namespace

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
            CappedPipeline pipeline(bytes, maxBytes);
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
