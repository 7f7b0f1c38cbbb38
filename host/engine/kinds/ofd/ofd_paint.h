#pragma once

#include <QPainter>
#include <QTransform>
#include <string>
#include <vector>

#include "engine/kinds/ofd/ofd_fonts.h"
#include "engine/kinds/ofd/ofd_package.h"

// Draws OFD pages with a QPainter: templates behind, the page's layers, templates in front,
// annotations, and the seals of the signatures last. Coordinates are millimetres, y down.
namespace fp::engine::ofd {

// Draws page `index` of `package`; `toDevice` maps the page's millimetres (PhysicalBox
// coordinates) to the painter's device. Objects whose resources are missing are left out, each
// with a line in `notes`.
void paintPage(QPainter& painter, const Package& package, FontBook& fonts, int index,
               const QTransform& toDevice, std::vector<std::string>& notes);

}  // namespace fp::engine::ofd
