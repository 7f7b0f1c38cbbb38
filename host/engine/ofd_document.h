#pragma once

#include <QByteArray>

#include "core/common/result.h"
#include "engine/document_kind.h"

namespace fp::engine {

// An OFD file drawn into the PDF that stands for it (see convertOfdToPdf), with the invoice
// fields it states in its CustomData.
Result<DrawnAsPdf> drawOfdAsPdf(const QByteArray& bytes, const OpenOptions& options);

}  // namespace fp::engine
