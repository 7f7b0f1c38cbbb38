#include "engine/kinds/ofd/ofd_xml.h"

#include <QXmlStreamReader>

namespace fp::engine::ofd {

namespace {

constexpr int kMaxElements = 2'000'000;
constexpr int kMaxDepth = 256;

}  // namespace

QString XmlElement::attribute(QStringView attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) return value;
    }
    return {};
}

bool XmlElement::hasAttribute(QStringView attributeName) const {
    for (const auto& entry : attributes) {
        if (entry.first == attributeName) return true;
    }
    return false;
}

const XmlElement* XmlElement::child(QStringView childName) const {
    for (const auto& element : children) {
        if (element->name == childName) return element.get();
    }
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::childrenNamed(QStringView childName) const {
    std::vector<const XmlElement*> found;
    for (const auto& element : children) {
        if (element->name == childName) found.push_back(element.get());
    }
    return found;
}

QString XmlElement::childText(QStringView childName) const {
    const XmlElement* element = child(childName);
    return element ? element->text.trimmed() : QString();
}

std::unique_ptr<XmlElement> parseXml(const QByteArray& bytes, const std::atomic<bool>* cancelled) {
    QXmlStreamReader reader(bytes);
    std::unique_ptr<XmlElement> root;
    std::vector<XmlElement*> open;
    int elements = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++elements > kMaxElements || open.size() >= kMaxDepth) return nullptr;
            if (cancelled && elements % 1024 == 0 && cancelled->load()) return nullptr;
            auto element = std::make_unique<XmlElement>();
            element->name = reader.name().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                element->attributes.emplace_back(attribute.name().toString(),
                                                 attribute.value().toString());
            }
            XmlElement* raw = element.get();
            if (open.empty()) {
                if (root) return nullptr;
                root = std::move(element);
            } else {
                open.back()->children.push_back(std::move(element));
            }
            open.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty()) open.pop_back();
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            open.back()->text += reader.text();
        }
    }
    if (reader.hasError() || !root) return nullptr;
    return root;
}

}  // namespace fp::engine::ofd
