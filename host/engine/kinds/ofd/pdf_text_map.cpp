#include "engine/kinds/ofd/pdf_text_map.h"

#include <QByteArrayList>
#include <QString>
#include <exception>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/common/unified_ideographs.h"
#include "engine/kinds/pdf/qpdf_bytes.h"

namespace fp::engine {

namespace {

// "<2F49>" → "<6708>" for a destination token that is exactly one radical.
QByteArray unifiedToken(const QByteArray& token, bool* changed) {
    if (token.size() != 6 || token[0] != '<' || token[5] != '>') return token;
    bool ok = false;
    const uint code = token.mid(1, 4).toUInt(&ok, 16);
    if (!ok) return token;
    const char32_t unified = unifiedIdeographOf(code);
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
