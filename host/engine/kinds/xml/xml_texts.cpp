#include "engine/kinds/xml/xml_texts.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <string>

namespace fp::engine {

namespace {

// Real data files are a few levels deep at most; anything nested deeper is no invoice.
constexpr int kMaxDepth = 64;

}  // namespace

QString XmlTexts::first(const QString& leaf) const {
    const QString tail = QLatin1Char('/') + leaf;
    for (const XmlElementText& element : elements) {
        if ((element.path == leaf || element.path.endsWith(tail)) && !element.text.isEmpty()) {
            return element.text;
        }
    }
    return QString();
}

bool XmlTexts::uses(const QString& namespaceUri) const {
    for (const XmlElementText& element : elements) {
        if (element.namespaceUri == namespaceUri) return true;
    }
    return false;
}

Result<XmlTexts> readXmlTexts(const QByteArray& bytes, const char* notData) {
    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
    QXmlStreamReader xml(content);
    XmlTexts texts;
    QStringList path;
    std::vector<QString> namespaces;
    QString text;
    bool rootSeen = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (!rootSeen) {
                    rootSeen = true;
                    texts.root = xml.name().toString();
                    texts.rootNamespace = xml.namespaceUri().toString();
                    path.append(QString());
                } else {
                    path.append(xml.name().toString());
                }
                namespaces.push_back(xml.namespaceUri().toString());
                if (path.size() > kMaxDepth) return Error{notData};
                text.clear();
                break;
            case QXmlStreamReader::Characters:
                text += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                if (path.size() > 1) {
                    texts.elements.push_back({QStringList(path.mid(1)).join(QLatin1Char('/')),
                                              namespaces.back(), text.trimmed()});
                }
                path.removeLast();
                namespaces.pop_back();
                text.clear();
                break;
            default:
                break;
        }
    }
    if (xml.hasError() && rootSeen) {
        // A data file that breaks off: where it breaks tells a damaged download.
        return Error{"XML 格式错误: 第 " + std::to_string(xml.lineNumber()) + " 行"};
    }
    if (xml.hasError() || !rootSeen) return Error{notData};
    return texts;
}

}  // namespace fp::engine
