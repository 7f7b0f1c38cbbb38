#pragma once

#include <QString>

namespace fp::engine {

// The unified ideograph a CJK or Kangxi radical (U+2E80–U+2FDF) stands for: its Unicode
// decomposition, else the ideograph whose glyph it shares in the Chinese fonts we draw with
// (Noto CJK draws ⺠ U+2EA0 as 民); 0 for any other character and for radicals that stand for
// none. Fonts that give one glyph both code points make PDF writers (Qt among them) put ⽉
// where 月 was meant, which breaks search, copy and every comparison of names. Needs the
// application's fonts (a QGuiApplication). Thread-safe.
char32_t unifiedIdeographOf(char32_t radical);

// The text with every such radical replaced by its ideograph.
QString withUnifiedRadicals(QString text);

}  // namespace fp::engine
