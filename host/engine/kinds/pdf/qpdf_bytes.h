#pragma once

#include <QByteArray>
#include <qpdf/QPDFWriter.hh>

namespace fp::engine {

// Writes the document of a configured writer straight into a QByteArray (`expectedSize` bytes
// reserved up front): qpdf's own memory output would be copied afterwards, holding it twice.
QByteArray writtenBytes(QPDFWriter& writer, qsizetype expectedSize = 0);

}  // namespace fp::engine
