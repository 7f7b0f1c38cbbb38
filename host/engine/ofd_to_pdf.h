#pragma once

#include <QByteArray>
#include <map>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "engine/ofd_archive.h"

namespace fp::engine {

struct OfdAsPdf {
    QByteArray pdf;
    std::vector<std::string> notes;                   // resources left out, seals not drawn
    std::map<std::string, std::string> statedFields;  // the document's CustomData
};

// Draws every page of an OFD document into a PDF, each page at its physical size: text as text
// (searchable where the fonts allow), paths as paths, seals drawn. The result is then handled
// as any PDF. Fails with the damaged-OFD text when the package cannot be read.
Result<OfdAsPdf> convertOfdToPdf(const QByteArray& bytes, const ofd::ArchiveLimits& limits = {});

}  // namespace fp::engine
