#include "engine/sheets/pdf_content.h"

#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QUtil.hh>

namespace fp::engine {

std::string pdfNumber(double value) {
    return QUtil::double_to_string(value, 6);
}

std::string pdfMatrix(const QTransform& m) {
    return QPDFMatrix(m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()).unparse();
}

QTransform quarterTurn() {
    return QTransform(0, 1, -1, 0, 1, 0);
}

}  // namespace fp::engine
