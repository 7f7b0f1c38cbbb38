#include "engine/kinds/ofd/ofd_paint.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "engine/kinds/ofd/ofd_images.h"
#include "engine/kinds/ofd/ofd_path.h"
#include "engine/kinds/ofd/ofd_seal.h"
#include "engine/kinds/ofd/ofd_style.h"

namespace fp::engine::ofd {

namespace {

constexpr int kMaxNesting = 32;
constexpr std::size_t kMaxTextCharacters = 100'000;
// How often long work looks at the cancel flag: objects, and characters of one text.
constexpr int kCancelCheckObjects = 256;
constexpr std::size_t kCancelCheckCharacters = 1024;

// A seal's nested OFD is small: its pictures get a smaller share.
DrawingLimits sealLimits(const DrawingLimits& outer) {
    DrawingLimits limits = outer;
    limits.maxPicturePixels = std::min<qint64>(outer.maxPicturePixels, 20'000'000);
    limits.maxPixels = limits.maxPicturePixels;
    return limits;
}

class PagePainter {
  public:
    // Draws from `drawing` (its package, fonts and pictures); objects count against `root`,
    // the drawing of the whole document, which also keeps the seals.
    PagePainter(QPainter& painter, Drawing& drawing, Drawing& root, std::vector<std::string>& notes)
        : painter_(painter),
          drawing_(drawing),
          root_(root),
          package_(drawing.package()),
          fonts_(drawing.fonts()),
          notes_(notes) {}

    // `seals`: whether the signatures' seals on this page are drawn too; a seal's own page is
    // drawn without (a nested package holds none, and a seal never draws itself again).
    void page(const Page& page, const QTransform& toDevice, bool seals = true) {
        const QTransform pageSpace =
            QTransform::fromTranslate(-page.box.x(), -page.box.y()) * toDevice;
        for (const TemplateUse& use : page.templates) {
            if (!use.foreground) templateContent(use.templateId, pageSpace);
        }
        content(page.content, pageSpace);
        for (const TemplateUse& use : page.templates) {
            if (use.foreground) templateContent(use.templateId, pageSpace);
        }
        for (const XmlElement* annot : page.annotations) annotation(*annot, pageSpace);
        if (!seals) return;
        for (const Stamp& stamp : package_.stamps) {
            if (stamp.pageId == page.id) seal(stamp, pageSpace);
        }
    }

  private:
    void note(const QString& text) { notes_.push_back(text.toStdString()); }

    const Resource* resource(const QString& id, QStringView kind) {
        return resourceOf(package_, id, kind);
    }

    void templateContent(const QString& id, const QTransform& pageSpace) {
        const auto found = package_.templates.find(id);
        if (found != package_.templates.end()) content(found->second, pageSpace);
    }

    void content(const XmlElement* page, const QTransform& pageSpace) {
        const XmlElement* layers = page ? page->child(u"Content") : nullptr;
        if (!layers) return;
        // Background layers first and Foreground layers last, each kind in document order.
        std::vector<const XmlElement*> ordered = layers->childrenNamed(u"Layer");
        const auto rank = [](const XmlElement* layer) {
            const QString type = layer->attribute(u"Type");
            return type == u"Background" ? 0 : type == u"Foreground" ? 2 : 1;
        };
        std::stable_sort(
            ordered.begin(), ordered.end(),
            [&](const XmlElement* a, const XmlElement* b) { return rank(a) < rank(b); });
        for (const XmlElement* layer : ordered) {
            const Style style = drawParamStyle(package_, layer->attribute(u"DrawParam"), Style{});
            block(*layer, pageSpace, style, 0);
        }
    }

    void annotation(const XmlElement& annot, const QTransform& pageSpace) {
        if (!flag(annot, u"Visible", true)) return;
        const XmlElement* appearance = annot.child(u"Appearance");
        if (!appearance) return;
        const auto box = boxOf(appearance->attribute(u"Boundary"));
        const QTransform space =
            box ? QTransform::fromTranslate(box->x(), box->y()) * pageSpace : pageSpace;
        block(*appearance, space, Style{}, 0);
    }

    // Draws the seal picture scaled into the stamp's box: a nested OFD's first page, or a
    // picture stretched to the box, never beyond it.
    void seal(const Stamp& stamp, const QTransform& pageSpace) {
        if (root_.cancelled()) return;
        const SealDrawing& seal = root_.seal(stamp.signedValue);
        if (!seal.problem.empty()) {
            notes_.push_back(seal.problem);
            return;
        }
        painter_.save();
        painter_.setTransform(pageSpace);
        painter_.setClipRect(stamp.shown);
        if (seal.drawing) {
            const QRectF box = seal.package->pages.front().box;
            const QTransform fit =
                QTransform::fromScale(stamp.boundary.width() / box.width(),
                                      stamp.boundary.height() / box.height()) *
                QTransform::fromTranslate(stamp.boundary.x(), stamp.boundary.y()) * pageSpace;
            std::vector<std::string> innerNotes;
            PagePainter(painter_, *seal.drawing, root_, innerNotes)
                .page(seal.package->pages.front(), fit, false);
        } else {
            painter_.setRenderHint(QPainter::LosslessImageRendering, seal.image.lossless);
            painter_.drawImage(stamp.boundary, seal.image.image);
        }
        painter_.restore();
    }

    // The objects of a layer, page block, composite unit or appearance, in order.
    void block(const XmlElement& container, const QTransform& space, const Style& style,
               int depth) {
        if (depth > kMaxNesting) return;
        for (const auto& child : container.children) object(*child, space, style, depth);
    }

    void object(const XmlElement& element, const QTransform& space, const Style& inherited,
                int depth) {
        if (!root_.admitObject(notes_)) return;
        const QString& kind = element.name;
        if (kind == u"PageBlock") {
            block(element, space, inherited, depth + 1);
            return;
        }
        if (kind != u"TextObject" && kind != u"PathObject" && kind != u"ImageObject" &&
            kind != u"CompositeObject") {
            return;
        }
        if (!flag(element, u"Visible", true)) return;
        const auto boundary = boxOf(element.attribute(u"Boundary"));
        const QTransform placed =
            QTransform::fromTranslate(boundary ? boundary->x() : 0, boundary ? boundary->y() : 0) *
            space;
        const QTransform transform = matrixOf(element.attribute(u"CTM")) * placed;
        Style style = inherited;
        if (element.hasAttribute(u"DrawParam"))
            style = drawParamStyle(package_, element.attribute(u"DrawParam"), style);
        style = ownStyle(package_, element, style);

        painter_.save();
        painter_.setOpacity(painter_.opacity() *
                            std::clamp(number(element, u"Alpha", 255), 0.0, 255.0) / 255.0);
        clip(element, placed);
        if (kind == u"TextObject") {
            text(element, transform, style);
        } else if (kind == u"PathObject") {
            path(element, transform, style);
        } else if (kind == u"ImageObject") {
            image(element, transform);
        } else {
            composite(element, transform, style, depth);
        }
        painter_.restore();
    }

    // Clips of one object: the areas of a Clip are joined, the Clips intersected.
    void clip(const XmlElement& element, const QTransform& placed) {
        const XmlElement* clips = element.child(u"Clips");
        if (!clips) return;
        for (const XmlElement* clip : clips->childrenNamed(u"Clip")) {
            QPainterPath joined;
            for (const XmlElement* area : clip->childrenNamed(u"Area")) {
                const QTransform areaSpace = matrixOf(area->attribute(u"CTM")) * placed;
                for (const auto& shape : area->children) {
                    const XmlElement* data = shape->child(u"AbbreviatedData");
                    QPainterPath local;
                    if (data) {
                        local = abbreviatedPath(data->text);
                    } else if (const auto box = boxOf(shape->attribute(u"Boundary"))) {
                        local.addRect(QRectF(QPointF(0, 0), box->size()));
                    }
                    const auto box = boxOf(shape->attribute(u"Boundary"));
                    const QTransform shapeSpace =
                        matrixOf(shape->attribute(u"CTM")) *
                        QTransform::fromTranslate(box ? box->x() : 0, box ? box->y() : 0) *
                        areaSpace;
                    joined = joined.united(shapeSpace.map(local));
                }
            }
            if (joined.isEmpty()) continue;
            painter_.setTransform(QTransform());
            painter_.setClipPath(joined,
                                 painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        }
    }

    void text(const XmlElement& element, const QTransform& transform, const Style& style) {
        const QString fontId = element.attribute(u"Font");
        const double size = number(element, u"Size", 3.5);
        if (!(size > 0)) return;
        const double hScale = number(element, u"HScale", 1.0);
        // Text is filled unless it says otherwise; text only stroked is drawn as outlines.
        const bool filled = flag(element, u"Fill", true);
        const bool stroked = flag(element, u"Stroke", false);
        if (!filled && !stroked) return;
        const QColor color = style.fill.value_or(QColor(Qt::black));
        QPen outline(style.stroke.value_or(QColor(Qt::black)), style.lineWidth * 100 / size);
        outline.setJoinStyle(style.join);
        const Face& face = fonts_.face(fontId);
        const QTransform glyphScale = QTransform::fromScale(size / 100 * hScale, size / 100);
        double x = 0, y = 0;
        std::size_t drawn = 0;
        for (const XmlElement* code : element.childrenNamed(u"TextCode")) {
            x = number(*code, u"X", x);
            y = number(*code, u"Y", y);
            const auto dx = glyphOffsets(code->attribute(u"DeltaX"));
            const auto dy = glyphOffsets(code->attribute(u"DeltaY"));
            const QList<uint> characters = code->text.toUcs4();
            for (qsizetype i = 0; i < characters.size() && drawn < kMaxTextCharacters;
                 ++i, ++drawn) {
                if (drawn % kCancelCheckCharacters == kCancelCheckCharacters - 1 &&
                    root_.cancelled()) {
                    return;
                }
                const char32_t c = characters[i];
                const QString glyph = QString::fromUcs4(&c, 1);
                const QFont& font = fonts_.draws(fontId, face, c) ? face.font : face.substitute;
                if (!QChar::isSpace(c)) {
                    painter_.setTransform(glyphScale * QTransform::fromTranslate(x, y) * transform);
                    if (filled) {
                        painter_.setFont(font);
                        painter_.setPen(color);
                        painter_.drawText(QPointF(0, 0), glyph);
                    } else {
                        QPainterPath shape;
                        shape.addText(QPointF(0, 0), font, glyph);
                        painter_.strokePath(shape, outline);
                    }
                }
                const auto index = static_cast<std::size_t>(i);
                x += index < dx.size() ? dx[index]
                                       : QFontMetricsF(font).horizontalAdvance(glyph) * size / 100;
                if (index < dy.size()) y += dy[index];
            }
        }
    }

    void path(const XmlElement& element, const QTransform& transform, const Style& style) {
        const XmlElement* data = element.child(u"AbbreviatedData");
        if (!data) return;
        QPainterPath shape = abbreviatedPath(data->text);
        if (shape.isEmpty()) return;
        shape.setFillRule(element.attribute(u"Rule") == u"Even-Odd" ? Qt::OddEvenFill
                                                                    : Qt::WindingFill);
        painter_.setTransform(transform);
        if (flag(element, u"Fill", false)) {
            painter_.fillPath(shape, style.fill.value_or(QColor(Qt::black)));
        }
        if (flag(element, u"Stroke", true)) {
            QPen pen(style.stroke.value_or(QColor(Qt::black)), style.lineWidth);
            pen.setJoinStyle(style.join);
            pen.setCapStyle(style.cap);
            pen.setMiterLimit(style.miterLimit);
            painter_.strokePath(shape, pen);
        }
    }

    void image(const XmlElement& element, const QTransform& transform) {
        const QString id = element.attribute(u"ResourceID");
        const Resource* media = resource(id, u"MultiMedia");
        const QString file = media ? media->element->childText(u"MediaFile") : QString();
        const auto path = media ? resourcePath(package_, *media, file) : std::nullopt;
        if (!path) {
            if (missingImages_.insert(id).second) note("OFD图像资源缺失或无法解码 " + id);
            return;
        }
        const DecodedImage& picture = drawing_.picture(*path, notes_);
        if (picture.image.isNull() || !root_.admitPicture(picture.image, notes_)) return;
        painter_.setTransform(transform);
        painter_.setRenderHint(QPainter::LosslessImageRendering, picture.lossless);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter_.drawImage(QRectF(0, 0, 1, 1), picture.image);
    }

    void composite(const XmlElement& element, const QTransform& transform, const Style& style,
                   int depth) {
        const Resource* unit = resource(element.attribute(u"ResourceID"), u"CompositeGraphicUnit");
        const XmlElement* inner = unit ? unit->element->child(u"Content") : nullptr;
        if (!inner) {
            note("OFD复合对象资源缺失 " + element.attribute(u"ResourceID"));
            return;
        }
        block(*inner, transform, style, depth + 1);
    }

    QPainter& painter_;
    Drawing& drawing_;
    Drawing& root_;
    const Package& package_;
    FontBook& fonts_;
    std::vector<std::string>& notes_;
    std::set<QString> missingImages_;
};

}  // namespace

Drawing::Drawing(const Package& package, const DrawingLimits& limits,
                 const std::atomic<bool>* cancelled)
    : package_(package), fonts_(package), limits_(limits), cancelled_(cancelled) {}

Drawing::~Drawing() = default;

bool Drawing::cancelled() const {
    return cancelled_ && cancelled_->load();
}

bool Drawing::admitObject(std::vector<std::string>& notes) {
    if (stopped_) return false;
    if (objects_ % kCancelCheckObjects == 0 && cancelled()) {
        stopped_ = true;
        return false;
    }
    if (objects_ >= limits_.maxObjects) {
        notes.push_back("OFD文档对象过多，其余未绘制");
        stopped_ = true;
        return false;
    }
    if (pageObjects_ >= limits_.maxObjectsPerPage) {
        if (pageObjects_ == limits_.maxObjectsPerPage)
            notes.push_back("OFD页面对象过多，其余未绘制");
        ++pageObjects_;
        return false;
    }
    ++objects_;
    ++pageObjects_;
    return true;
}

bool Drawing::admitPicture(const QImage& image, std::vector<std::string>& notes) {
    const qint64 pixels = qint64(image.width()) * image.height();
    if (drawnPixels_ + pixels > limits_.maxPixels) {
        if (drawnPixels_ <= limits_.maxPixels) notes.push_back("OFD图像总量过大，其余未绘制");
        drawnPixels_ = limits_.maxPixels + 1;
        return false;
    }
    drawnPixels_ += pixels;
    return true;
}

const DecodedImage& Drawing::picture(const QString& path, std::vector<std::string>& notes) {
    if (const auto known = pictures_.find(path); known != pictures_.end()) return known->second;
    DecodedImage decoded;
    if (pixels_ < limits_.maxPixels) {
        const auto bytes = package_.archive->read(path);
        const qint64 allowed = std::min(limits_.maxPicturePixels, limits_.maxPixels - pixels_);
        if (bytes) decoded = decodeImage(*bytes, allowed);
        ++decoded_;
        if (decoded.image.isNull())
            notes.push_back(("OFD图像无法解码或过大 " + path).toStdString());
    } else {
        notes.push_back(("OFD图像总量过大，未绘制 " + path).toStdString());
    }
    pixels_ += qint64(decoded.image.width()) * decoded.image.height();
    return pictures_.emplace(path, std::move(decoded)).first->second;
}

const SealDrawing& Drawing::seal(const std::shared_ptr<const QByteArray>& signedValue) {
    const QByteArray* key = signedValue.get();
    if (const auto known = seals_.find(key); known != seals_.end()) return *known->second;
    auto seal = std::make_unique<SealDrawing>();
    const auto picture = signedValue ? sealPicture(*signedValue) : std::nullopt;
    if (!picture) {
        seal->problem = "OFD签章中没有印章图像";
    } else if (picture->format == SealPicture::Format::Ofd) {
        ArchiveLimits archiveLimits;
        archiveLimits.maxTotalBytes = 64LL * 1024 * 1024;
        archiveLimits.maxEntries = 1000;
        auto nested = loadPackage(picture->bytes, archiveLimits, true);
        if (nested && !nested.value().pages.empty()) {
            seal->package = std::make_unique<Package>(std::move(nested).value());
            seal->drawing = std::make_unique<Drawing>(*seal->package, sealLimits(limits_));
        } else {
            seal->problem = "OFD印章无法读取";
        }
    } else {
        seal->image = decodeImage(picture->bytes, sealLimits(limits_).maxPicturePixels);
        if (seal->image.image.isNull()) seal->problem = "OFD印章图像无法解码";
    }
    return *seals_.emplace(key, std::move(seal)).first->second;
}

void paintPage(QPainter& painter, Drawing& drawing, int index, const QTransform& toDevice,
               std::vector<std::string>& notes) {
    const Package& package = drawing.package();
    if (index < 0 || index >= static_cast<int>(package.pages.size())) return;
    drawing.startPage();
    PagePainter(painter, drawing, drawing, notes)
        .page(package.pages[static_cast<size_t>(index)], toDevice);
}

}  // namespace fp::engine::ofd
