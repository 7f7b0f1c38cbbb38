#pragma once

#include <QByteArray>

namespace fp::engine {

// The PDF with every Kangxi or CJK radical in its fonts' text maps (ToUnicode) replaced by
// the unified ideograph it stands for: fonts that map one glyph to both (Noto CJK among them)
// make Qt write 月 as ⽉ and 民 as ⺠, which breaks search and copy. Needs the application's
// fonts (a QGuiApplication). The bytes unchanged when nothing is
// replaced or the PDF cannot be read.
QByteArray withUnifiedIdeographs(const QByteArray& pdf);

// One ToUnicode CMap with its radicals replaced; `changed` tells whether any were.
QByteArray unifiedCMap(const QByteArray& cmap, bool* changed);

}  // namespace fp::engine
