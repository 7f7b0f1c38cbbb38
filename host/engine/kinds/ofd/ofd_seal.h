#pragma once

#include <QByteArray>
#include <optional>

// The seal picture inside a signature's SES data (SignedValue.dat, DER).
namespace fp::engine::ofd {

struct SealPicture {
    enum class Format { Ofd, Png, Jpeg };
    Format format;
    QByteArray bytes;
};

// The first picture the SES data holds: an OFD archive (classic invoices), PNG or JPEG (SES v4),
// cut to the OCTET STRING that holds it when one does, else to the end of the data. None when
// the data holds no picture. Reads nothing beyond `der`.
std::optional<SealPicture> sealPicture(const QByteArray& der);

}  // namespace fp::engine::ofd
