#pragma once

#include <QByteArray>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

namespace fp::engine {

// Writes the document of a configured writer straight into a QByteArray (`expectedSize` bytes
// reserved up front): qpdf's own memory output would be copied afterwards, holding it twice.
QByteArray writtenBytes(QPDFWriter& writer, qsizetype expectedSize = 0);

// Collects a stream's decoded bytes, the first `keep` of them, and gives up (std::length_error)
// once more than `giveUpPast` have come: a small stream that inflates to gigabytes costs no more
// than that.
class CappedBytes : public Pipeline {
  public:
    CappedBytes(QByteArray& out, qint64 keep, qint64 giveUpPast);
    void write(unsigned char const* data, size_t length) override;
    void finish() override {}

  private:
    QByteArray& out_;
    const qint64 keep_;
    const qint64 giveUpPast_;
    qint64 seen_ = 0;
};

}  // namespace fp::engine
