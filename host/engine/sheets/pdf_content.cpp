#include "engine/sheets/pdf_content.h"

#include <QByteArray>
#include <cmath>

namespace fp::engine {

std::string pdfNumber(double value) {
    if (std::abs(value) < 5e-7) return "0";
    QByteArray text = QByteArray::number(value, 'f', 6);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text.toStdString();
}

std::string pdfMatrix(const QTransform& m) {
    return pdfNumber(m.m11()) + " " + pdfNumber(m.m12()) + " " + pdfNumber(m.m21()) + " " +
           pdfNumber(m.m22()) + " " + pdfNumber(m.dx()) + " " + pdfNumber(m.dy());
}

QTransform quarterTurn() {
    return QTransform(0, 1, -1, 0, 1, 0);
}

}  // namespace fp::engine
