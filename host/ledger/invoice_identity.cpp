#include "ledger/invoice_identity.h"

#include <QString>
#include <QUrl>

#include "core/common/text.h"

namespace fp::ledger {
namespace {

// A blockchain invoice's code is its tax bureau's verify link; its number (bill_num) is the
// only key it carries.
bool isBlockchainLink(const std::string& qrText) {
    const QUrl url(QString::fromStdString(trimSpace(qrText)));
    return url.isValid() && url.scheme() == QLatin1String("https") &&
           url.host().endsWith(QLatin1String(".chinatax.gov.cn"));
}

}  // namespace

Identity invoiceIdentity(const IdentitySource& source) {
    const std::string number = trimSpace(source.number);
    const std::string code = trimSpace(source.code);
    if (source.recognized && !number.empty()) {
        if (isBlockchainLink(source.qrText)) return {"blockchain", number};
        if (!code.empty()) return {"classic", code + "-" + number};
        return {"digital", number};
    }
    const std::string sha = asciiLower(trimSpace(source.sha256));
    if (!sha.empty()) return {"file", sha};
    return {};
}

}  // namespace fp::ledger
