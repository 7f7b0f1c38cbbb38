#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <string>
#include <utility>
#include <vector>

// Small OFD packages made in memory, each part written out by the test that needs it.
namespace ofdfixtures {

using Entries = std::vector<std::pair<std::string, QByteArray>>;

// A ZIP archive of the entries, in order.
QByteArray zipOf(const Entries& entries);

// OFD.xml naming Doc_0/Document.xml (and `signatures` when not empty).
QByteArray ofdXml(const QString& signatures = {});

// A Document.xml of one page (Pages/Page_0/Content.xml) with the box `box` ("0 0 100 50") and
// `more` inside CommonData (resources, templates).
QByteArray documentXml(const QString& box, const QString& more = {});

// A page Content.xml whose one layer holds `objects`; `head` goes before the Content element
// (Template uses).
QByteArray pageXml(const QString& objects, const QString& head = {});

// A whole one-page package: OFD.xml, Document.xml, Page_0 and the `more` entries.
QByteArray onePage(const QString& box, const QString& objects, const QString& commonData = {},
                   const Entries& more = {}, const QString& signatures = {});

// `content` wrapped as SES data would hold it: inside an OCTET STRING (long form length) after
// some DER of its own.
QByteArray sesWith(const QByteArray& content);

}  // namespace ofdfixtures
