// The OFD reader's parsers, and the other readers of invoice packages, on untrusted bytes. The
// first byte picks the parser, so each is reached directly rather than only through a valid
// archive: 0 a whole package (archive, XML parts, then the path data, glyph offsets and seal
// pictures it holds), 1 one XML part, 2 the number notations, 3 a signature's SES data and the
// seal archive inside it, 4 a ZIP bundle and every entry in it, 5 the tax platform's invoice
// XML.

#include <QByteArray>
#include <QPainterPath>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "engine/common/zip_archive.h"
#include "engine/kinds/ofd/ofd_package.h"
#include "engine/kinds/ofd/ofd_path.h"
#include "engine/kinds/ofd/ofd_seal.h"
#include "engine/kinds/ofd/ofd_xml.h"
#include "engine/kinds/xml/einvoice_xml.h"

namespace ofd = fp::engine::ofd;

namespace {

using namespace fp::engine::ofd;

ArchiveLimits smallLimits() {
    ArchiveLimits limits;
    limits.maxTotalBytes = 8 * 1024 * 1024;
    limits.maxEntries = 1000;
    return limits;
}

// Every notation an element carries, read as drawing would read it.
void readNotations(const XmlElement& element) {
    if (element.name == QLatin1String("AbbreviatedData")) abbreviatedPath(element.text);
    for (const char* name : {"DeltaX", "DeltaY"}) {
        const auto offsets = glyphOffsets(element.attribute(QString::fromLatin1(name)), 4096);
        if (offsets.size() > 4096) std::abort();
    }
    boxOf(element.attribute(u"Boundary"));
    matrixOf(element.attribute(u"CTM"));
    for (const auto& child : element.children) readNotations(*child);
}

void readPackage(const QByteArray& bytes, bool nested) {
    auto package = loadPackage(bytes, smallLimits(), nested);
    if (!package) {
        if (package.error().empty()) std::abort();
        return;
    }
    if (package.value().pages.empty()) std::abort();
    for (const auto& part : package.value().parts) readNotations(*part);
    for (const Stamp& stamp : package.value().stamps) {
        if (!stamp.signedValue) continue;
        const auto picture = sealPicture(*stamp.signedValue);
        if (picture && picture->format == SealPicture::Format::Ofd && !nested) {
            readPackage(picture->bytes, true);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    switch (data[0] % 6) {
        case 0:
            readPackage(bytes, false);
            break;
        case 1:
            if (auto root = ofd::parseXml(bytes)) readNotations(*root);
            break;
        case 2: {
            const QString text = QString::fromUtf8(bytes);
            ofd::abbreviatedPath(text);
            if (ofd::glyphOffsets(text, 1000).size() > 1000) std::abort();
            ofd::numberList(text);
            break;
        }
        case 4:
            if (const auto bundle = fp::engine::ZipArchive::open(bytes, 8 * 1024 * 1024, 1000)) {
                for (const auto& entry : bundle.value()->entries()) {
                    const auto read = bundle.value()->read(entry.index);
                    if (read && static_cast<std::uint64_t>(read.value().size()) != entry.size)
                        std::abort();
                }
            }
            break;
        case 5:
            if (const auto invoice = fp::engine::readEInvoiceXml(bytes)) {
                if (invoice.value().fields.number.empty()) std::abort();
            }
            break;
        case 3:
            if (const auto picture = ofd::sealPicture(bytes)) {
                if (picture->bytes.isEmpty() || !bytes.contains(picture->bytes)) std::abort();
                if (picture->format == ofd::SealPicture::Format::Ofd)
                    readPackage(picture->bytes, true);
            }
            break;
    }
    return 0;
}
