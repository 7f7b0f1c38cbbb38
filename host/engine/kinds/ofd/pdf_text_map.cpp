#include "engine/kinds/ofd/pdf_text_map.h"

#include <QByteArrayList>
#include <QFont>
#include <QList>
#include <QRawFont>
#include <QString>
#include <exception>
#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <unordered_map>

#include "engine/kinds/pdf/qpdf_bytes.h"

namespace fp::engine {

namespace {

constexpr char32_t kRadicalsFirst = 0x2E80;  // CJK Radicals Supplement, then Kangxi Radicals
constexpr char32_t kRadicalsLast = 0x2FDF;

// Radicals the Chinese fonts we draw with give the very glyph of a unified ideograph (Noto CJK
// draws ⺠ U+2EA0 as 民), learned once from the installed fonts: Unicode decomposes only the
// Kangxi radicals, and not even all of those that share a glyph.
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

// The unified ideograph a radical (U+2E80–U+2FDF) stands for: its decomposition, else the
// ideograph whose glyph it shares; 0 when neither.
char32_t unifiedOf(char32_t radical) {
    if (radical < kRadicalsFirst || radical > kRadicalsLast) return 0;
    const auto units = QChar::decomposition(radical).toUcs4();
    if (units.size() == 1) return units[0];
    const auto& aliases = radicalsSharingGlyphs();
    const auto alias = aliases.find(radical);
    return alias == aliases.end() ? 0 : alias->second;
}

// "<2F49>" → "<6708>" for a destination token that is exactly one radical.
QByteArray unifiedToken(const QByteArray& token, bool* changed) {
    if (token.size() != 6 || token[0] != '<' || token[5] != '>') return token;
    bool ok = false;
    const uint code = token.mid(1, 4).toUInt(&ok, 16);
    if (!ok) return token;
    const char32_t unified = unifiedOf(code);
    if (!unified || unified > 0xFFFF) return token;
    *changed = true;
    return "<" +
           QByteArray::number(static_cast<uint>(unified), 16).toUpper().rightJustified(4, '0') +
           ">";
}

}  // namespace

QByteArray unifiedCMap(const QByteArray& cmap, bool* changed) {
    enum class Section { None, Char, Range } section = Section::None;
    QByteArrayList lines = cmap.split('\n');
    for (QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.endsWith("beginbfchar")) {
            section = Section::Char;
            continue;
        }
        if (trimmed.endsWith("beginbfrange")) {
            section = Section::Range;
            continue;
        }
        if (trimmed.startsWith("endbf")) {
            section = Section::None;
            continue;
        }
        if (section == Section::None) continue;
        // Source codes stay as they are: only the destinations (after the first token in a
        // bfchar line, after the first two in a bfrange line) are text.
        const int keep = section == Section::Char ? 1 : 2;
        QByteArrayList tokens;
        QByteArray current;
        for (char c : trimmed) {
            if (c == ' ' || c == '[' || c == ']') {
                if (!current.isEmpty()) tokens << current;
                current.clear();
                if (c != ' ') tokens << QByteArray(1, c);
            } else {
                current += c;
            }
        }
        if (!current.isEmpty()) tokens << current;
        int seen = 0;
        bool lineChanged = false;
        for (QByteArray& token : tokens) {
            if (token.startsWith('<') && seen++ < keep) continue;
            token = unifiedToken(token, &lineChanged);
        }
        if (!lineChanged) continue;
        *changed = true;
        QByteArray rebuilt;
        for (const QByteArray& token : tokens) {
            if (!rebuilt.isEmpty() && token != "]" && !rebuilt.endsWith('[')) rebuilt += ' ';
            rebuilt += token;
        }
        line = rebuilt;
    }
    return lines.join('\n');
}

QByteArray withUnifiedIdeographs(const QByteArray& pdf) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("ofd.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
        bool any = false;
        for (QPDFObjectHandle object : document.getAllObjects()) {
            if (!object.isDictionary() || !object.hasKey("/ToUnicode")) continue;
            QPDFObjectHandle map = object.getKey("/ToUnicode");
            if (!map.isStream()) continue;
            const auto data = map.getStreamData(qpdf_dl_generalized);
            const QByteArray text(reinterpret_cast<const char*>(data->getBuffer()),
                                  static_cast<qsizetype>(data->getSize()));
            bool changed = false;
            const QByteArray unified = unifiedCMap(text, &changed);
            if (!changed) continue;
            map.replaceStreamData(unified.toStdString(), QPDFObjectHandle::newNull(),
                                  QPDFObjectHandle::newNull());
            any = true;
        }
        if (!any) return pdf;
        QPDFWriter writer(document);
        writer.setCompressStreams(true);
        return writtenBytes(writer, pdf.size());
    } catch (const std::exception&) {
        return pdf;
    }
}

}  // namespace fp::engine
