#include "engine/common/unified_ideographs.h"

#include <QFont>
#include <QList>
#include <QRawFont>
#include <map>
#include <unordered_map>

namespace fp::engine {

namespace {

constexpr char32_t kRadicalsFirst = 0x2E80;  // CJK Radicals Supplement, then Kangxi Radicals
constexpr char32_t kRadicalsLast = 0x2FDF;

// Radicals that share the very glyph of a unified ideograph, learned once from the installed
// fonts: Unicode decomposes only the Kangxi radicals, and not even all of those that share a
// glyph.
const std::map<char32_t, char32_t>& radicalsSharingGlyphs() {
    static const std::map<char32_t, char32_t> table = [] {
        std::map<char32_t, char32_t> aliases;
        QString ideographs;
        for (char32_t c = 0x4E00; c <= 0x9FFF; ++c) ideographs += QChar(static_cast<char16_t>(c));
        QString radicals;
        for (char32_t c = kRadicalsFirst; c <= kRadicalsLast; ++c) {
            radicals += QChar(static_cast<char16_t>(c));
        }
        for (const char* family : {"Noto Serif CJK SC", "Noto Sans CJK SC"}) {
            const QRawFont font = QRawFont::fromFont(QFont(QString::fromLatin1(family)));
            if (!font.isValid()) continue;
            std::unordered_map<quint32, char32_t> ideographOfGlyph;
            const QList<quint32> glyphs = font.glyphIndexesForString(ideographs);
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                if (glyphs[i]) ideographOfGlyph.try_emplace(glyphs[i], 0x4E00 + char32_t(i));
            }
            const QList<quint32> radicalGlyphs = font.glyphIndexesForString(radicals);
            for (qsizetype i = 0; i < radicalGlyphs.size(); ++i) {
                const auto found = ideographOfGlyph.find(radicalGlyphs[i]);
                if (radicalGlyphs[i] && found != ideographOfGlyph.end()) {
                    aliases.try_emplace(kRadicalsFirst + char32_t(i), found->second);
                }
            }
        }
        return aliases;
    }();
    return table;
}

}  // namespace

char32_t unifiedIdeographOf(char32_t radical) {
    if (radical < kRadicalsFirst || radical > kRadicalsLast) return 0;
    const auto units = QChar::decomposition(radical).toUcs4();
    if (units.size() == 1) return units[0];
    const auto& aliases = radicalsSharingGlyphs();
    const auto alias = aliases.find(radical);
    return alias == aliases.end() ? 0 : alias->second;
}

QString withUnifiedRadicals(QString text) {
    for (QChar& c : text) {
        // Radicals and the ideographs they stand for are all in the BMP: one unit each.
        const char32_t unified = unifiedIdeographOf(c.unicode());
        if (unified && unified <= 0xFFFF) c = QChar(static_cast<char16_t>(unified));
    }
    return text;
}

}  // namespace fp::engine
