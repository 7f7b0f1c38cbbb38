#pragma once

#include <QByteArray>
#include <string>
#include <vector>

namespace fp::engine {

// A file embedded in a PDF (a railway e-ticket carries its XBRL data file so).
struct PdfAttachment {
    std::string name;
    QByteArray bytes;
};

// The PDF's embedded files whose names end in `ending` (lower-cased compare), each at most
// `maxBytes` once decoded; larger or undecodable ones are left out. Nothing for a damaged PDF.
std::vector<PdfAttachment> pdfAttachments(const QByteArray& pdf, const std::string& ending,
                                          qint64 maxBytes);

}  // namespace fp::engine
