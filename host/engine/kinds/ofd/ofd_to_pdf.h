#pragma once

#include <QByteArray>
#include <atomic>

#include "core/common/result.h"
#include "engine/document/drawn_pdf.h"
#include "engine/kinds/ofd/ofd_archive.h"

namespace fp::engine {

// Draws every page of an OFD document into a PDF, each page at its physical size: text as text
// (searchable where the fonts allow), paths as paths, seals drawn. The result is then handled
// as any PDF. Fails with the damaged-OFD text when the package cannot be read. Stops within a
// few hundred objects once `cancelled` is set, and then fails.
Result<DrawnAsPdf> convertOfdToPdf(const QByteArray& bytes, const ofd::ArchiveLimits& limits = {},
                                   const std::atomic<bool>* cancelled = nullptr);

}  // namespace fp::engine
