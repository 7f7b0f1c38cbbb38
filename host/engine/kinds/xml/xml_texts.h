#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "core/common/result.h"

namespace fp::engine {

// An invoice data file as plain texts: every element below the root by its path of local names
// ("Header/EIid"), its namespace and its trimmed text, in document order. Prefixes are
// dropped: files of one schema use them freely.
struct XmlElementText {
    QString path;
    QString namespaceUri;
    QString text;
};

struct XmlTexts {
    QString root;  // local name
    QString rootNamespace;
    std::vector<XmlElementText> elements;

    // The first non-empty text of an element whose path is `leaf` or ends in "/" + leaf.
    QString first(const QString& leaf) const;
    // Whether any element lies in `namespaceUri`.
    bool uses(const QString& namespaceUri) const;
};

// Fails with `notData` for anything that is not XML (a UTF-8 byte-order mark allowed) or nests
// deeper than real data files do, and with "XML 格式错误: 第 N 行" for XML that breaks off.
Result<XmlTexts> readXmlTexts(const QByteArray& bytes, const char* notData);

}  // namespace fp::engine
