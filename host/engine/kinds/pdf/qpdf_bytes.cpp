#include "engine/kinds/pdf/qpdf_bytes.h"

#include <algorithm>
#include <qpdf/Pipeline.hh>
#include <stdexcept>

namespace fp::engine {

namespace {

class ByteArrayPipeline : public Pipeline {
  public:
    explicit ByteArrayPipeline(QByteArray& out) : Pipeline("bytes", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t length) override {
        out_.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    }
    void finish() override {}

  private:
    QByteArray& out_;
};

}  // namespace

CappedBytes::CappedBytes(QByteArray& out, qint64 keep, qint64 giveUpPast)
    : Pipeline("capped", nullptr), out_(out), keep_(keep), giveUpPast_(giveUpPast) {}

void CappedBytes::write(unsigned char const* data, size_t length) {
    seen_ += static_cast<qint64>(length);
    if (seen_ > giveUpPast_) throw std::length_error("stream data too long");
    const qint64 room = keep_ - out_.size();
    if (room > 0) {
        out_.append(reinterpret_cast<const char*>(data),
                    static_cast<qsizetype>(std::min<qint64>(room, static_cast<qint64>(length))));
    }
}

QByteArray writtenBytes(QPDFWriter& writer, qsizetype expectedSize) {
    QByteArray bytes;
    if (expectedSize > 0) bytes.reserve(expectedSize);
    ByteArrayPipeline pipeline(bytes);
    writer.setOutputPipeline(&pipeline);
    writer.write();
    return bytes;
}

}  // namespace fp::engine
