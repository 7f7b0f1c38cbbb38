#include "engine/kinds/ofd/ofd_path.h"

#include <QString>
#include <cmath>

namespace fp::engine::ofd {

namespace {

constexpr int kMaxPathTokens = 1'000'000;

struct Token {
    QChar command;  // null for a number
    double number = 0;
};

bool isSeparator(QChar c) {
    return c.isSpace() || c == ',';
}

// Reads a number at `i` (sign, digits, fraction, exponent); none when there is none.
std::optional<double> readNumber(QStringView text, qsizetype& i) {
    const qsizetype start = i;
    qsizetype j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const qsizetype digitsStart = j;
    while (j < text.size() && text[j].isDigit()) ++j;
    if (j < text.size() && text[j] == '.') {
        ++j;
        while (j < text.size() && text[j].isDigit()) ++j;
    }
    if (j == digitsStart || (j == digitsStart + 1 && text[digitsStart] == '.')) return std::nullopt;
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        qsizetype k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (k < text.size() && text[k].isDigit()) {
            while (k < text.size() && text[k].isDigit()) ++k;
            j = k;
        }
    }
    bool ok = false;
    const double value = text.mid(start, j - start).toString().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    i = j;
    return value;
}

std::vector<Token> tokens(QStringView text, std::size_t limit) {
    std::vector<Token> all;
    qsizetype i = 0;
    while (i < text.size() && all.size() < limit) {
        const QChar c = text[i];
        if (isSeparator(c)) {
            ++i;
        } else if (const auto number = readNumber(text, i)) {
            all.push_back({QChar(), *number});
        } else {
            all.push_back({c, 0});
            ++i;
        }
    }
    return all;
}

// An SVG-style elliptical arc from `from` to `to`, as cubic curves.
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double angle, bool large,
           bool sweep, QPointF to) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0 || from == to) {
        path.lineTo(to);
        return;
    }
    const double phi = angle * M_PI / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double factor = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large == sweep) factor = -factor;
    const double cx1 = factor * rx * y1 / ry;
    const double cy1 = -factor * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    const auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0) delta -= 2 * M_PI;
    if (sweep && delta < 0) delta += 2 * M_PI;
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2))));
    const double step = delta / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double t, double ox, double oy) {
        const double x = rx * (std::cos(t) + ox), y = ry * (std::sin(t) + oy);
        return QPointF(cx + cosPhi * x - sinPhi * y, cy + sinPhi * x + cosPhi * y);
    };
    double t = theta;
    for (int s = 0; s < segments; ++s) {
        const double t2 = t + step;
        const QPointF c1 = point(t, -k * std::sin(t), k * std::cos(t));
        const QPointF c2 = point(t2, k * std::sin(t2), -k * std::cos(t2));
        path.cubicTo(c1, c2, s + 1 == segments ? to : point(t2, 0, 0));
        t = t2;
    }
}

}  // namespace

std::vector<double> numberList(QStringView text) {
    std::vector<double> numbers;
    for (const Token& token : tokens(text, 4096)) {
        if (!token.command.isNull()) break;
        numbers.push_back(token.number);
    }
    return numbers;
}

std::optional<QRectF> boxOf(QStringView text) {
    const auto n = numberList(text);
    if (n.size() < 4 || n[2] < 0 || n[3] < 0) return std::nullopt;
    return QRectF(n[0], n[1], n[2], n[3]);
}

QTransform matrixOf(QStringView text) {
    const auto n = numberList(text);
    if (n.size() < 6) return {};
    return QTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
}

std::vector<double> glyphOffsets(QStringView text, std::size_t limit) {
    std::vector<double> offsets;
    const auto all = tokens(text, limit * 3 + 3);
    for (std::size_t i = 0; i < all.size() && offsets.size() < limit; ++i) {
        const Token& token = all[i];
        if (token.command.isNull()) {
            offsets.push_back(token.number);
        } else if (token.command == 'g') {
            // "g" without its count and value ends the offsets.
            if (i + 2 >= all.size() || !all[i + 1].command.isNull() ||
                !all[i + 2].command.isNull()) {
                break;
            }
            const double count = all[i + 1].number;
            const double value = all[i + 2].number;
            for (double n = 0; n < count && offsets.size() < limit; ++n) offsets.push_back(value);
            i += 2;
        }
    }
    return offsets;
}

QPainterPath abbreviatedPath(QStringView data) {
    const auto all = tokens(data, kMaxPathTokens);
    QPainterPath path;
    QPointF start;
    std::size_t i = 0;
    const auto numbers = [&](int count, double* out) {
        if (i + static_cast<std::size_t>(count) > all.size()) return false;
        for (int k = 0; k < count; ++k) {
            if (!all[i + static_cast<std::size_t>(k)].command.isNull()) return false;
        }
        for (int k = 0; k < count; ++k) out[k] = all[i + static_cast<std::size_t>(k)].number;
        i += static_cast<std::size_t>(count);
        return true;
    };
    QChar command;
    while (i < all.size()) {
        if (!all[i].command.isNull()) {
            command = all[i].command;
            ++i;
            if (command == 'C' || command == 'Z' || command == 'c' || command == 'z') {
                path.closeSubpath();
                path.moveTo(start);
                command = QChar();
            }
            continue;
        }
        double v[7];
        const char c = command.toLatin1();
        if (c == 'S' || c == 'M' || c == 'm') {
            if (!numbers(2, v)) break;
            start = QPointF(v[0], v[1]);
            path.moveTo(start);
        } else if (c == 'L' || c == 'l') {
            if (!numbers(2, v)) break;
            path.lineTo(v[0], v[1]);
        } else if (c == 'Q' || c == 'q') {
            if (!numbers(4, v)) break;
            path.quadTo(v[0], v[1], v[2], v[3]);
        } else if (c == 'B' || c == 'b') {
            if (!numbers(6, v)) break;
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (c == 'A' || c == 'a') {
            if (!numbers(7, v)) break;
            arcTo(path, path.currentPosition(), v[0], v[1], v[2], v[3] != 0, v[4] != 0,
                  QPointF(v[5], v[6]));
        } else {
            ++i;  // a number with no command to take it
        }
    }
    return path;
}

}  // namespace fp::engine::ofd
