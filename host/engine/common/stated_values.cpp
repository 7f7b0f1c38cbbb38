#include "engine/common/stated_values.h"

#include <QRegularExpression>
#include <cmath>

namespace fp::engine {

std::optional<double> statedAmount(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
    const double value = trimmed.toDouble();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::string statedDate(const QString& text) {
    static const QRegularExpression dated(
        QStringLiteral("^(\\d{4})[-/年]?(\\d{2})[-/月]?(\\d{2})"));
    const QString trimmed = text.trimmed();
    const auto match = dated.match(trimmed);
    if (!match.hasMatch()) return trimmed.toStdString();
    return (match.captured(1) + "-" + match.captured(2) + "-" + match.captured(3)).toStdString();
}

}  // namespace fp::engine
