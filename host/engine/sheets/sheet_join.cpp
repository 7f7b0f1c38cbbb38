#include <exception>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/common/engine_error.h"
#include "engine/kinds/pdf/qpdf_bytes.h"
#include "engine/sheets/sheet_document.h"

namespace fp::engine {

Result<QByteArray> joinSheets(const std::vector<std::shared_ptr<const QByteArray>>& sheets) {
    try {
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        // Copied pages read their streams from the sheets' documents while the joined one is
        // written, so those live until then; the bytes they read are the caller's.
        std::vector<std::unique_ptr<QPDF>> read;
        qsizetype expectedSize = 4096;
        for (const auto& sheet : sheets) {
            if (!sheet) return engineError(EngineError::WriteFailed);
            auto pdf = std::make_unique<QPDF>();
            pdf->setSuppressWarnings(true);
            pdf->processMemoryFile("sheet.pdf", sheet->constData(),
                                   static_cast<size_t>(sheet->size()));
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
                outPages.addPage(page, false);
            }
            expectedSize += sheet->size();
            read.push_back(std::move(pdf));
        }
        QPDFWriter writer(out);
        // As each sheet was written: Flate streams pass through, the same sheets give the same
        // bytes.
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.setDeterministicID(true);
        return writtenBytes(writer, expectedSize);
    } catch (const std::exception& e) {
        return engineError(EngineError::WriteFailed, e.what());
    }
}

}  // namespace fp::engine
