#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "engine/kinds/ofd/ofd_archive.h"
#include "engine/kinds/ofd/ofd_xml.h"

// The parts of an OFD document that drawing needs, read once: pages, resources, templates,
// annotations and the stamps of its signatures. Parts it names but does not hold are left out
// with a note; only an unreadable archive, OFD.xml, Document.xml or page is a failure.
namespace fp::engine::ofd {

// A resource element (Font, MultiMedia, DrawParam, ColorSpace, CompositeGraphicUnit) and the
// folder the files it names are found in.
struct Resource {
    const XmlElement* element = nullptr;
    QString folder;
};

struct TemplateUse {
    QString templateId;
    bool foreground = false;
};

struct Page {
    QString id;
    QRectF box;  // PhysicalBox, millimetres
    const XmlElement* content = nullptr;
    std::vector<TemplateUse> templates;
    // Annotation elements (Annot), in the order they are drawn.
    std::vector<const XmlElement*> annotations;
};

// A seal to draw: the signature's picture data at `boundary` of the page with `pageId`, shown
// only within `shown` (a seal across the pages' edge shows one strip of itself on each page).
// Stamps of one signature share its data: it is read once, and its picture drawn from one copy.
struct Stamp {
    QString pageId;
    QRectF boundary;
    QRectF shown;
    std::shared_ptr<const QByteArray> signedValue;
};

// What one package may hold and name. A part is parsed once however often it is named, but a
// part named by every page or annotation would still be drawn once for each: these bound what
// is drawn, whatever the references ask for. Real invoices stay far below them.
struct PackageLimits {
    int maxPages = 100;
    int maxAnnotations = 2'000;  // in the whole document
    int maxSignatures = 64;
    int maxStamps = 64;  // in the whole document, over all signatures
};

struct Package {
    std::shared_ptr<const Archive> archive;
    std::vector<std::unique_ptr<XmlElement>> parts;  // owns every element below
    std::vector<Page> pages;
    std::map<QString, const XmlElement*> templates;  // template ID → its page content
    std::map<QString, Resource> resources;           // resource ID → resource
    std::vector<Stamp> stamps;
    // Invoice fields the issuer wrote beside the drawing: OFD.xml's CustomData by their names
    // ("发票号码"), the invoice attachment's (original_invoice.xml) as
    // "original_invoice 发票号码", and the parties its CustomTags point at on the drawing as
    // "CustomTag 销售方名称".
    std::map<QString, QString> invoiceData;
    std::vector<std::string> notes;  // what was missing or skipped
    // Archive paths of the parts parsed, each once, in the order they were first named.
    std::vector<QString> parsedParts;
};

// Reads the first document of the package. `nested` is true for a seal's own OFD: it is not
// allowed to hold further seals. Stops parsing soon after `cancelled` is set, and fails.
Result<Package> loadPackage(QByteArray bytes, const ArchiveLimits& limits = {}, bool nested = false,
                            const PackageLimits& bounds = {},
                            const std::atomic<bool>* cancelled = nullptr);

// The resource `id` when it is of `kind` (its element name: "DrawParam", "MultiMedia" …);
// null otherwise.
const Resource* resourceOf(const Package& package, const QString& id, QStringView kind);

// The archive path of the file a resource names (e.g. a MediaFile or FontFile), looked up from
// its folder, then from the archive root, then by its name alone when exactly one entry has
// that name. Resources naming one file share it: decoded pictures and written fonts are kept
// by this path, not by resource id.
std::optional<QString> resourcePath(const Package& package, const Resource& resource,
                                    const QString& location);

// The bytes at resourcePath.
std::optional<QByteArray> resourceFile(const Package& package, const Resource& resource,
                                       const QString& location);

}  // namespace fp::engine::ofd
