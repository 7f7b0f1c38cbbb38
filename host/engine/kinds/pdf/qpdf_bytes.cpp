#include "engine/kinds/pdf/qpdf_bytes.h"

#include <qpdf/Pipeline.hh>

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

QByteArray writtenBytes(QPDFWriter& writer, qsizetype expectedSize) {
    QByteArray bytes;
    if (expectedSize > 0) bytes.reserve(expectedSize);
    ByteArrayPipeline pipeline(bytes);
    writer.setOutputPipeline(&pipeline);
    writer.write();
    return bytes;
}

}  // namespace fp::engine
