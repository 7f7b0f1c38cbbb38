#include "engine/kinds/ofd/ofd_package.h"

#include <tuple>

#include "engine/common/engine_error.h"
#include "engine/document/edrm_invoice_fields.h"
#include "engine/kinds/ofd/ofd_path.h"

namespace fp::engine::ofd {

namespace {

constexpr int kMaxSignatures = 64;

class Loader {
  public:
    explicit Loader(Package& package) : package_(package) {}

    // The element tree of an archive part; null (and a note) when missing or not XML.
    const XmlElement* part(const QString& path, bool required = false) {
        const auto bytes = package_.archive->read(path);
        if (!bytes) {
            if (!required) note("OFD缺少部件 " + path);
            return nullptr;
        }
        auto root = parseXml(*bytes);
        if (!root) {
            note("OFD部件无法解析 " + path);
            return nullptr;
        }
        package_.parts.push_back(std::move(root));
        return package_.parts.back().get();
    }

    void note(const QString& text) { package_.notes.push_back(text.toStdString()); }

    void addResources(const QString& path) {
        const XmlElement* res = part(path);
        if (!res) return;
        const QString folder = resolvePath(folderOf(path), res->attribute(u"BaseLoc"));
        for (const auto& group : res->children) {
            for (const auto& item : group->children) {
                const QString id = item->attribute(u"ID");
                if (!id.isEmpty()) package_.resources.try_emplace(id, Resource{item.get(), folder});
            }
        }
    }

    Package& package_;
};

QRectF physicalBox(const XmlElement* area, QRectF fallback) {
    if (!area) return fallback;
    const auto box = boxOf(area->childText(u"PhysicalBox"));
    return box && box->width() > 0 && box->height() > 0 ? *box : fallback;
}

// The invoice data of the e-invoice attachment (original_invoice.xml), when there is one.
void readInvoiceAttachment(Package& package, const QString& documentFolder,
                           const XmlElement& document) {
    const QString listPath = document.childText(u"Attachments");
    if (listPath.isEmpty()) return;
    const QString path = resolvePath(documentFolder, listPath);
    const auto listBytes = package.archive->read(path);
    const auto list = listBytes ? parseXml(*listBytes) : nullptr;
    if (!list) return;
    for (const XmlElement* attachment : list->childrenNamed(u"Attachment")) {
        if (attachment->attribute(u"Name") != u"original_invoice") continue;
        const auto bytes =
            package.archive->read(resolvePath(folderOf(path), attachment->childText(u"FileLoc")));
        const auto invoice = bytes ? parseXml(*bytes) : nullptr;
        if (!invoice) continue;
        for (const auto& [party, element, name] : kEdrmInvoiceFields) {
            const XmlElement* holder = party ? invoice->child(party) : invoice.get();
            if (!holder) continue;
            const QString value = holder->childText(element).trimmed();
            if (!value.isEmpty()) {
                package.invoiceData[QStringLiteral("original_invoice ") + QString::fromUtf8(name)] =
                    value;
            }
        }
    }
}

// The text of every text object of the pages and templates, by object ID.
std::map<QString, QString> objectTexts(const Package& package) {
    std::map<QString, QString> texts;
    std::vector<const XmlElement*> pending;
    for (const Page& page : package.pages) pending.push_back(page.content);
    for (const auto& [id, content] : package.templates) pending.push_back(content);
    while (!pending.empty()) {
        const XmlElement* element = pending.back();
        pending.pop_back();
        if (!element) continue;
        if (element->name == QLatin1String("TextObject")) {
            QString text;
            for (const XmlElement* code : element->childrenNamed(u"TextCode")) text += code->text;
            texts.try_emplace(element->attribute(u"ID"), text.trimmed());
            continue;
        }
        for (const auto& child : element->children) pending.push_back(child.get());
    }
    return texts;
}

// The parties the issuer tagged on the drawing (CustomTags: a tag's ObjectRefs name the text
// objects that show it), as "CustomTag 销售方名称" and so on. Tags are optional and often
// malformed: a part that cannot be read is passed over without a note.
void readInvoiceTags(Package& package, const QString& documentFolder, const XmlElement& document) {
    const QString listPath = document.childText(u"CustomTags");
    if (listPath.isEmpty()) return;
    const QString path = resolvePath(documentFolder, listPath);
    const auto listBytes = package.archive->read(path);
    const auto list = listBytes ? parseXml(*listBytes) : nullptr;
    if (!list) return;
    const std::pair<const char16_t*, const char*> tagged[] = {
        {u"SellerName", "销售方名称"},
        {u"SellerTaxID", "销售方纳税人识别号"},
        {u"BuyerName", "购买方名称"},
        {u"BuyerTaxID", "购买方纳税人识别号"},
    };
    std::optional<std::map<QString, QString>> texts;
    for (const XmlElement* tag : list->childrenNamed(u"CustomTag")) {
        const auto bytes =
            package.archive->read(resolvePath(folderOf(path), tag->childText(u"FileLoc")));
        const auto root = bytes ? parseXml(*bytes) : nullptr;
        if (!root) continue;
        std::vector<const XmlElement*> pending{root.get()};
        while (!pending.empty()) {
            const XmlElement* element = pending.back();
            pending.pop_back();
            for (const auto& child : element->children) pending.push_back(child.get());
            for (const auto& [name, field] : tagged) {
                if (element->name != QStringView(name)) continue;
                if (!texts) texts = objectTexts(package);
                QString value;
                for (const XmlElement* ref : element->childrenNamed(u"ObjectRef")) {
                    const auto found = texts->find(ref->text.trimmed());
                    if (found != texts->end()) value += found->second;
                }
                if (!value.isEmpty()) {
                    package.invoiceData.try_emplace(
                        QStringLiteral("CustomTag ") + QString::fromUtf8(field), value);
                }
            }
        }
    }
}

}  // namespace

Result<Package> loadPackage(QByteArray bytes, const ArchiveLimits& limits, bool nested) {
    Package package;
    auto archive = Archive::open(std::move(bytes), limits);
    if (!archive) return Error{archive.error()};
    package.archive = archive.value();
    Loader loader(package);

    const XmlElement* ofd = loader.part("OFD.xml", true);
    const XmlElement* body = ofd ? ofd->child(u"DocBody") : nullptr;
    if (!body) return engineError(EngineError::OfdDamaged);
    if (const XmlElement* info = body->child(u"DocInfo")) {
        if (const XmlElement* datas = info->child(u"CustomDatas")) {
            for (const XmlElement* data : datas->childrenNamed(u"CustomData")) {
                package.invoiceData[data->attribute(u"Name")] = data->text.trimmed();
            }
        }
    }
    const QString documentPath = resolvePath({}, body->childText(u"DocRoot"));
    const XmlElement* document = loader.part(documentPath, true);
    if (!document) return engineError(EngineError::OfdDamaged);
    const QString documentFolder = folderOf(documentPath);

    const XmlElement* common = document->child(u"CommonData");
    QRectF defaultBox(0, 0, 210, 297);
    if (common) {
        defaultBox = physicalBox(common->child(u"PageArea"), defaultBox);
        for (const XmlElement* res : common->childrenNamed(u"PublicRes")) {
            loader.addResources(resolvePath(documentFolder, res->text));
        }
        for (const XmlElement* res : common->childrenNamed(u"DocumentRes")) {
            loader.addResources(resolvePath(documentFolder, res->text));
        }
        for (const XmlElement* use : common->childrenNamed(u"TemplatePage")) {
            const QString path = resolvePath(documentFolder, use->attribute(u"BaseLoc"));
            if (const XmlElement* content = loader.part(path)) {
                package.templates[use->attribute(u"ID")] = content;
                for (const XmlElement* res : content->childrenNamed(u"PageRes")) {
                    loader.addResources(resolvePath(folderOf(path), res->text));
                }
            }
        }
    }

    std::map<QString, size_t> pageIndex;
    if (const XmlElement* pages = document->child(u"Pages")) {
        for (const XmlElement* entry : pages->childrenNamed(u"Page")) {
            const QString path = resolvePath(documentFolder, entry->attribute(u"BaseLoc"));
            const XmlElement* content = loader.part(path, true);
            if (!content) return engineError(EngineError::OfdDamaged);
            Page page;
            page.id = entry->attribute(u"ID");
            page.content = content;
            page.box = physicalBox(content->child(u"Area"), defaultBox);
            for (const XmlElement* use : content->childrenNamed(u"Template")) {
                page.templates.push_back(
                    {use->attribute(u"TemplateID"), use->attribute(u"ZOrder") == u"Foreground"});
            }
            for (const XmlElement* res : content->childrenNamed(u"PageRes")) {
                loader.addResources(resolvePath(folderOf(path), res->text));
            }
            pageIndex[page.id] = package.pages.size();
            package.pages.push_back(std::move(page));
        }
    }
    if (package.pages.empty()) return engineError(EngineError::OfdDamaged);
    if (!nested) {
        readInvoiceAttachment(package, documentFolder, *document);
        readInvoiceTags(package, documentFolder, *document);
    }

    const QString annotationsPath = document->childText(u"Annotations");
    if (!annotationsPath.isEmpty()) {
        const QString path = resolvePath(documentFolder, annotationsPath);
        if (const XmlElement* list = loader.part(path)) {
            for (const XmlElement* entry : list->childrenNamed(u"Page")) {
                const auto page = pageIndex.find(entry->attribute(u"PageID"));
                if (page == pageIndex.end()) continue;
                const XmlElement* annots =
                    loader.part(resolvePath(folderOf(path), entry->childText(u"FileLoc")));
                if (!annots) continue;
                for (const XmlElement* annot : annots->childrenNamed(u"Annot")) {
                    package.pages[page->second].annotations.push_back(annot);
                }
            }
        }
    }

    const QString signaturesPath = body->childText(u"Signatures");
    if (!nested && !signaturesPath.isEmpty()) {
        const QString path = resolvePath({}, signaturesPath);
        const XmlElement* list = loader.part(path);
        int count = 0;
        for (const XmlElement* entry :
             list ? list->childrenNamed(u"Signature") : std::vector<const XmlElement*>{}) {
            if (++count > kMaxSignatures) break;
            const QString signaturePath = resolvePath(folderOf(path), entry->attribute(u"BaseLoc"));
            const XmlElement* signature = loader.part(signaturePath);
            if (!signature) continue;
            const XmlElement* info = signature->child(u"SignedInfo");
            const QString valuePath =
                resolvePath(folderOf(signaturePath), signature->childText(u"SignedValue"));
            const auto value = package.archive->read(valuePath);
            if (!info || !value) {
                loader.note("OFD签章缺少签名值 " + signaturePath);
                continue;
            }
            for (const XmlElement* stamp : info->childrenNamed(u"StampAnnot")) {
                const auto boundary = boxOf(stamp->attribute(u"Boundary"));
                if (!boundary) continue;
                QRectF shown = *boundary;
                if (const auto clip = boxOf(stamp->attribute(u"Clip"))) {
                    shown = clip->translated(boundary->topLeft()).intersected(*boundary);
                }
                package.stamps.push_back({stamp->attribute(u"PageRef"), *boundary, shown, *value});
            }
        }
    }
    return package;
}

const Resource* resourceOf(const Package& package, const QString& id, QStringView kind) {
    const auto found = package.resources.find(id);
    if (found == package.resources.end() || found->second.element->name != kind) return nullptr;
    return &found->second;
}

std::optional<QByteArray> resourceFile(const Package& package, const Resource& resource,
                                       const QString& location) {
    const Archive& archive = *package.archive;
    for (const QString& path :
         {resolvePath(resource.folder, location), resolvePath({}, location)}) {
        if (auto bytes = archive.read(path)) return bytes;
    }
    const QString name = normalPath(location).section('/', -1);
    if (name.isEmpty()) return std::nullopt;
    QString only;
    for (const QString& path : archive.paths()) {
        if (path.section('/', -1) != name) continue;
        if (!only.isEmpty()) return std::nullopt;
        only = path;
    }
    return only.isEmpty() ? std::nullopt : archive.read(only);
}

}  // namespace fp::engine::ofd
