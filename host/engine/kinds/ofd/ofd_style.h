#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <optional>

#include "engine/kinds/ofd/ofd_package.h"

// How OFD objects are painted: colours, line widths, joins and caps, from DrawParam resources
// (with their Relative chains) and the objects' own attributes.
namespace fp::engine::ofd {

struct Style {
    std::optional<QColor> fill;  // none: the object kind's default
    std::optional<QColor> stroke;
    double lineWidth = 0.353;  // millimetres
    Qt::PenJoinStyle join = Qt::MiterJoin;
    Qt::PenCapStyle cap = Qt::FlatCap;
    double miterLimit = 3.528;
};

// `style` with the DrawParam `id` applied over it, the params it is Relative to first.
Style drawParamStyle(const Package& package, const QString& id, Style style);

// `style` with the attributes and colours `element` sets itself applied over it.
Style ownStyle(const Package& package, const XmlElement& element, Style style);

// A FillColor or StrokeColor element's colour in its colour space (RGB, GRAY, CMYK; a palette
// index; a shading's first colour) with its Alpha; none when it names no usable colour.
std::optional<QColor> colorOf(const Package& package, const XmlElement& element);

// An attribute read as true/false ("true", "1"), or `fallback` when absent.
bool flag(const XmlElement& element, QStringView name, bool fallback);

// An attribute read as a finite number, or `fallback`.
double number(const XmlElement& element, QStringView name, double fallback);

}  // namespace fp::engine::ofd
