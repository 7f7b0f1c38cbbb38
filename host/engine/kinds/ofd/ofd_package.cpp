#include "engine/kinds/ofd/ofd_package.h"

#include <set>

#include "engine/common/engine_error.h"
#include "engine/document/edrm_invoice_fields.h"
#include "engine/kinds/ofd/ofd_path.h"

namespace fp::engine::ofd {

namespace {

// Reads the parts of one package, each archive path at most once: a part named by many pages,
// annotations or tags is one tree shared by all of them.
class Loader {
  public:
    Loader(Package& package, const std::atomic<bool>* cancelled)
        : package_(package), cancelled_(cancelled) {}

    bool cancelled() const { return cancelled_ && cancelled_->load(); }

    // The element tree of an archive part; null (and a note, unless `quiet`) when missing or not
    // XML.
    const XmlElement* part(const QString& path, bool required = false, bool quiet = false) {
        const QString key = normalPath(path);
        if (const auto known = parsed_.find(key); known != parsed_.end()) return known->second;
        const XmlElement* root = parse(key, required || quiet);
        parsed_.emplace(key, root);
        return root;
    }

    void note(const QString& text) { package_.notes.push_back(text.toStdString()); }

    void addResources(const QString& path) {
        // A resource list named twice adds nothing the second time.
        if (parsed_.count(normalPath(path))) return;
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

    // The bytes of an entry, each read once and shared.
    std::shared_ptr<const QByteArray> bytes(const QString& path) {
        const QString key = normalPath(path);
        if (const auto known = files_.find(key); known != files_.end()) return known->second;
        auto read = package_.archive->read(key);
        auto shared = read ? std::make_shared<const QByteArray>(std::move(*read)) : nullptr;
        files_.emplace(key, shared);
        return shared;
    }

    Package& package_;

  private:
    const XmlElement* parse(const QString& key, bool quiet) {
        const auto bytes = package_.archive->read(key);
        if (!bytes) {
            if (!quiet) note("OFD缺少部件 " + key);
            return nullptr;
        }
        package_.parsedParts.push_back(key);
        auto root = parseXml(*bytes, cancelled_);
        if (!root) {
            if (!quiet && !cancelled()) note("OFD部件无法解析 " + key);
            return nullptr;
        }
        package_.parts.push_back(std::move(root));
        return package_.parts.back().get();
    }

    const std::atomic<bool>* cancelled_;
    std::map<QString, const XmlElement*> parsed_;
    std::map<QString, std::shared_ptr<const QByteArray>> files_;
};

QRectF physicalBox(const XmlElement* area, QRectF fallback) {
    if (!area) return fallback;
    const auto box = boxOf(area->childText(u"PhysicalBox"));
    return box && box->width() > 0 && box->height() > 0 ? *box : fallback;
}

// The invoice data of the e-invoice attachment (original_invoice.xml), when there is one.
void readInvoiceAttachment(Loader& loader, const QString& documentFolder,
                           const XmlElement& document) {
    Package& package = loader.package_;
    const QString listPath = document.childText(u"Attachments");
    if (listPath.isEmpty()) return;
    const QString path = resolvePath(documentFolder, listPath);
    const XmlElement* list = loader.part(path, false, true);
    if (!list) return;
    for (const XmlElement* attachment : list->childrenNamed(u"Attachment")) {
        if (attachment->attribute(u"Name") != u"original_invoice") continue;
        const XmlElement* invoice = loader.part(
            resolvePath(folderOf(path), attachment->childText(u"FileLoc")), false, true);
        if (!invoice) continue;
        for (const auto& [party, element, name] : kEdrmInvoiceFields) {
            const XmlElement* holder = party ? invoice->child(party) : invoice;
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
    // Pages may share one content part: each part is walked once.
    std::set<const XmlElement*> parts;
    for (const Page& page : package.pages) parts.insert(page.content);
    for (const auto& [id, content] : package.templates) parts.insert(content);
    std::vector<const XmlElement*> pending(parts.begin(), parts.end());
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
void readInvoiceTags(Loader& loader, const QString& documentFolder, const XmlElement& document) {
    Package& package = loader.package_;
    const QString listPath = document.childText(u"CustomTags");
    if (listPath.isEmpty()) return;
    const QString path = resolvePath(documentFolder, listPath);
    const XmlElement* list = loader.part(path, false, true);
    if (!list) return;
    std::set<const XmlElement*> seen;
    const std::pair<const char16_t*, const char*> tagged[] = {
        {u"SellerName", "销售方名称"},
        {u"SellerTaxID", "销售方纳税人识别号"},
        {u"BuyerName", "购买方名称"},
        {u"BuyerTaxID", "购买方纳税人识别号"},
    };
    std::optional<std::map<QString, QString>> texts;
    for (const XmlElement* tag : list->childrenNamed(u"CustomTag")) {
        const XmlElement* root =
            loader.part(resolvePath(folderOf(path), tag->childText(u"FileLoc")), false, true);
        // A tag file named again tells nothing new.
        if (!root || !seen.insert(root).second) continue;
        std::vector<const XmlElement*> pending{root};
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

Result<Package> loadPackage(QByteArray bytes, const ArchiveLimits& limits, bool nested,
                            const PackageLimits& bounds, const std::atomic<bool>* cancelled) {
    Package package;
    auto archive = Archive::open(std::move(bytes), limits);
    if (!archive) return Error{archive.error()};
    package.archive = archive.value();
    Loader loader(package, cancelled);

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
        const std::vector<const XmlElement*> entries = pages->childrenNamed(u"Page");
        if (static_cast<int>(entries.size()) > bounds.maxPages) {
            loader.note(QStringLiteral("OFD页数超过%1页，其余未读取").arg(bounds.maxPages));
        }
        for (const XmlElement* entry : entries) {
            if (static_cast<int>(package.pages.size()) >= bounds.maxPages) break;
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
        readInvoiceAttachment(loader, documentFolder, *document);
        readInvoiceTags(loader, documentFolder, *document);
    }

    const QString annotationsPath = document->childText(u"Annotations");
    if (!annotationsPath.isEmpty()) {
        const QString path = resolvePath(documentFolder, annotationsPath);
        int annotations = 0;
        bool full = false;
        // A page's annotation file named twice for it would draw its annotations twice.
        std::set<std::pair<size_t, const XmlElement*>> listed;
        if (const XmlElement* list = loader.part(path)) {
            for (const XmlElement* entry : list->childrenNamed(u"Page")) {
                if (full) break;
                const auto page = pageIndex.find(entry->attribute(u"PageID"));
                if (page == pageIndex.end()) continue;
                const XmlElement* annots =
                    loader.part(resolvePath(folderOf(path), entry->childText(u"FileLoc")));
                if (!annots || !listed.emplace(page->second, annots).second) continue;
                for (const XmlElement* annot : annots->childrenNamed(u"Annot")) {
                    if (++annotations > bounds.maxAnnotations) {
                        full = true;
                        break;
                    }
                    package.pages[page->second].annotations.push_back(annot);
                }
            }
        }
        if (full) {
            loader.note(QStringLiteral("OFD注释超过%1个，其余未绘制").arg(bounds.maxAnnotations));
        }
    }

    const QString signaturesPath = body->childText(u"Signatures");
    if (!nested && !signaturesPath.isEmpty()) {
        const QString path = resolvePath({}, signaturesPath);
        const XmlElement* list = loader.part(path);
        int count = 0;
        bool full = false;
        std::set<const XmlElement*> seen;
        for (const XmlElement* entry :
             list ? list->childrenNamed(u"Signature") : std::vector<const XmlElement*>{}) {
            if (++count > bounds.maxSignatures || full) break;
            const QString signaturePath = resolvePath(folderOf(path), entry->attribute(u"BaseLoc"));
            const XmlElement* signature = loader.part(signaturePath);
            // One signature named twice is one seal.
            if (!signature || !seen.insert(signature).second) continue;
            const XmlElement* info = signature->child(u"SignedInfo");
            const QString valuePath =
                resolvePath(folderOf(signaturePath), signature->childText(u"SignedValue"));
            const auto value = loader.bytes(valuePath);
            if (!info || !value) {
                loader.note("OFD签章缺少签名值 " + signaturePath);
                continue;
            }
            for (const XmlElement* stamp : info->childrenNamed(u"StampAnnot")) {
                const auto boundary = boxOf(stamp->attribute(u"Boundary"));
                if (!boundary) continue;
                if (static_cast<int>(package.stamps.size()) >= bounds.maxStamps) {
                    full = true;
                    break;
                }
                QRectF shown = *boundary;
                if (const auto clip = boxOf(stamp->attribute(u"Clip"))) {
                    shown = clip->translated(boundary->topLeft()).intersected(*boundary);
                }
                package.stamps.push_back({stamp->attribute(u"PageRef"), *boundary, shown, value});
            }
        }
        if (full) loader.note(QStringLiteral("OFD签章超过%1个，其余未绘制").arg(bounds.maxStamps));
    }
    if (loader.cancelled()) return Error{"cancelled"};
    return package;
}

const Resource* resourceOf(const Package& package, const QString& id, QStringView kind) {
    const auto found = package.resources.find(id);
    if (found == package.resources.end() || found->second.element->name != kind) return nullptr;
    return &found->second;
}

std::optional<QString> resourcePath(const Package& package, const Resource& resource,
                                    const QString& location) {
    const Archive& archive = *package.archive;
    for (const QString& path :
         {resolvePath(resource.folder, location), resolvePath({}, location)}) {
        if (archive.contains(path)) return path;
    }
    const QString name = normalPath(location).section('/', -1);
    if (name.isEmpty()) return std::nullopt;
    QString only;
    for (const QString& path : archive.paths()) {
        if (path.section('/', -1) != name) continue;
        if (!only.isEmpty()) return std::nullopt;
        only = path;
    }
    return only.isEmpty() ? std::nullopt : std::optional<QString>(only);
}

std::optional<QByteArray> resourceFile(const Package& package, const Resource& resource,
                                       const QString& location) {
    const auto path = resourcePath(package, resource, location);
    return path ? package.archive->read(*path) : std::nullopt;
}

}  // namespace fp::engine::ofd
