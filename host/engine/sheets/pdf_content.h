#pragma once

#include <QTransform>
#include <string>

// Numbers and matrices as content streams write them: qpdf's own, whatever the process locale.
namespace fp::engine {

// Fixed notation, six decimals at most.
std::string pdfNumber(double value);

// QTransform maps row vectors, so `a * b` applies `a` first; its six numbers are a PDF `cm`.
std::string pdfMatrix(const QTransform& m);

// On the unit square with y downwards: a quarter turn clockwise, (x, y) → (1 − y, x).
QTransform quarterTurn();

}  // namespace fp::engine
