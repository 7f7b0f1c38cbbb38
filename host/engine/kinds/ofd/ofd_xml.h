#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <atomic>
#include <memory>
#include <vector>

// A small element tree of one OFD part. Names are local (the "ofd:" prefix and namespaces are
// dropped: issuers differ in how they write them).
namespace fp::engine::ofd {

struct XmlElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    QString text;  // the element's own character data, joined
    std::vector<std::unique_ptr<XmlElement>> children;

    // The attribute's value; empty when absent.
    QString attribute(QStringView attributeName) const;
    bool hasAttribute(QStringView attributeName) const;
    // The first child named so; null when there is none.
    const XmlElement* child(QStringView childName) const;
    std::vector<const XmlElement*> childrenNamed(QStringView childName) const;
    // The text of the first child named so; empty when there is none.
    QString childText(QStringView childName) const;
};

// The root element of `bytes`; null when the XML is not well formed, holds no element, or is
// larger than the limits (elements and depth) a real OFD part ever needs; null as well soon
// after `cancelled` is set.
std::unique_ptr<XmlElement> parseXml(const QByteArray& bytes,
                                     const std::atomic<bool>* cancelled = nullptr);

}  // namespace fp::engine::ofd
