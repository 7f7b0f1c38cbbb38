#include "engine/kinds/ofd/ofd_style.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fp::engine::ofd {

namespace {

constexpr std::size_t kMaxRelativeChain = 16;

}  // namespace

bool flag(const XmlElement& element, QStringView name, bool fallback) {
    if (!element.hasAttribute(name)) return fallback;
    const QString value = element.attribute(name).trimmed().toLower();
    return value == u"true" || value == u"1";
}

double number(const XmlElement& element, QStringView name, double fallback) {
    bool ok = false;
    const double value = element.attribute(name).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

Style drawParamStyle(const Package& package, const QString& id, Style style) {
    std::vector<const XmlElement*> chain;
    QString next = id;
    while (!next.isEmpty() && chain.size() < kMaxRelativeChain) {
        const Resource* found = resourceOf(package, next, u"DrawParam");
        if (!found) break;
        chain.push_back(found->element);
        next = found->element->attribute(u"Relative");
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) style = ownStyle(package, **it, style);
    return style;
}

Style ownStyle(const Package& package, const XmlElement& element, Style style) {
    style.lineWidth = number(element, u"LineWidth", style.lineWidth);
    style.miterLimit = number(element, u"MiterLimit", style.miterLimit);
    const QString join = element.attribute(u"Join");
    if (join == u"Round") style.join = Qt::RoundJoin;
    if (join == u"Bevel") style.join = Qt::BevelJoin;
    if (join == u"Miter") style.join = Qt::MiterJoin;
    const QString cap = element.attribute(u"Cap");
    if (cap == u"Round") style.cap = Qt::RoundCap;
    if (cap == u"Square") style.cap = Qt::SquareCap;
    if (cap == u"Butt") style.cap = Qt::FlatCap;
    if (const XmlElement* fill = element.child(u"FillColor")) {
        if (auto color = colorOf(package, *fill)) style.fill = color;
    }
    if (const XmlElement* stroke = element.child(u"StrokeColor")) {
        if (auto color = colorOf(package, *stroke)) style.stroke = color;
    }
    return style;
}

std::optional<QColor> colorOf(const Package& package, const XmlElement& element) {
    QString value = element.attribute(u"Value").trimmed();
    const QString spaceId = element.attribute(u"ColorSpace");
    const Resource* space =
        spaceId.isEmpty() ? nullptr : resourceOf(package, spaceId, u"ColorSpace");
    if (value.isEmpty() && space && element.hasAttribute(u"Index")) {
        if (const XmlElement* palette = space->element->child(u"Palette")) {
            const auto entries = palette->childrenNamed(u"CV");
            const int index = static_cast<int>(number(element, u"Index", -1));
            if (index >= 0 && index < static_cast<int>(entries.size())) {
                value = entries[static_cast<size_t>(index)]->text.trimmed();
            }
        }
    }
    if (value.isEmpty()) {
        // A shading is drawn in its first colour.
        for (const auto& shading : element.children) {
            for (const auto& segment : shading->children) {
                if (const XmlElement* color = segment->child(u"Color"))
                    return colorOf(package, *color);
            }
        }
        return std::nullopt;
    }
    std::vector<int> channels;
    for (const QString& part : value.split(' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int channel = part.startsWith('#')
                                ? part.mid(1).toInt(&ok, 16)
                                : qRound(std::clamp(part.toDouble(&ok), -1.0, 256.0));
        if (!ok) return std::nullopt;
        channels.push_back(std::clamp(channel, 0, 255));
    }
    const QString type = space ? space->element->attribute(u"Type").toUpper() : QString();
    QColor color;
    if (type == u"GRAY" || channels.size() == 1) {
        color = QColor(channels[0], channels[0], channels[0]);
    } else if (type == u"CMYK" && channels.size() >= 4) {
        color = QColor::fromCmyk(channels[0], channels[1], channels[2], channels[3]);
    } else if (channels.size() >= 3) {
        color = QColor(channels[0], channels[1], channels[2]);
    } else {
        return std::nullopt;
    }
    color.setAlpha(std::clamp(static_cast<int>(number(element, u"Alpha", 255)), 0, 255));
    return color;
}

}  // namespace fp::engine::ofd
