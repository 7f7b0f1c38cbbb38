#include "engine/kinds/ofd/ofd_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainterPath>
#include <QRawFont>
#include <atomic>

#include "engine/common/temp_folders.h"

namespace fp::engine::ofd {

namespace {

constexpr int kFontPixels = 100;

QFont fontOf(const QString& family, bool bold, bool italic) {
    QFont font(family);
    font.setPixelSize(kFontPixels);
    font.setBold(bold);
    font.setItalic(italic);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

quint16 be16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>((static_cast<unsigned char>(b[at]) << 8) |
                                static_cast<unsigned char>(b[at + 1]));
}

quint32 be32(const QByteArray& b, qsizetype at) {
    return (quint32(be16(b, at)) << 16) | be16(b, at + 2);
}

}  // namespace

QString substituteFamily(const QString& fontName, const QString& familyName) {
    const QString name = (fontName + ' ' + familyName).toLower();
    const auto has = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (name.contains(QString::fromUtf8(key))) return true;
        }
        return false;
    };
    if (has({"courier", "mono", "consolas"})) return "Liberation Mono";
    if (has({"times", "roman", "georgia"})) return "Liberation Serif";
    if (has({"arial", "helvetica", "calibri", "verdana", "tahoma"})) return "Liberation Sans";
    if (has({"楷", "kai"})) return "AR PL UKai CN";
    if (has({"仿宋", "fangsong", "fang song"})) return "Noto Serif CJK SC";
    if (has({"黑", "hei", "雅黑", "yahei", "sans", "gothic"})) return "Noto Sans CJK SC";
    return "Noto Serif CJK SC";
}

QByteArray withUniqueFamily(QByteArray font, QString* family) {
    static std::atomic<unsigned> counter{0};
    if (font.size() < 12) return font;
    const quint32 version = be32(font, 0);
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) return font;
    const int tables = be16(font, 4);
    qsizetype name = -1, nameLength = 0;
    for (int i = 0; i < tables; ++i) {
        const qsizetype record = 12 + qsizetype(i) * 16;
        if (record + 16 > font.size()) return font;
        if (font.mid(record, 4) == "name") {
            name = be32(font, record + 8);
            nameLength = be32(font, record + 12);
        }
    }
    if (name < 0 || name + 6 > font.size() || name + nameLength > font.size()) return font;
    const int count = be16(font, name + 2);
    const qsizetype strings = name + be16(font, name + 4);
    const QString tag = QStringLiteral("Q%1").arg(counter++ % 46656, 3, 36, QChar('0'));
    bool renamed = false;
    QString written;
    for (int i = 0; i < count; ++i) {
        const qsizetype record = name + 6 + qsizetype(i) * 12;
        if (record + 12 > font.size()) return font;
        const int platform = be16(font, record);
        const int id = be16(font, record + 6);
        if (id != 1 && id != 4 && id != 6 && id != 16 && id != 21) continue;
        const qsizetype length = be16(font, record + 8);
        const qsizetype at = strings + be16(font, record + 10);
        if (at + length > font.size()) return font;
        const bool wide = platform == 0 || platform == 3;
        const qsizetype chars = wide ? length / 2 : length;
        if (chars < tag.size()) return font;
        const QString value = tag + QString(chars - tag.size(), QChar('x'));
        for (qsizetype c = 0; c < chars; ++c) {
            const char16_t unit = value[c].unicode();
            if (wide) {
                font[at + 2 * c] = static_cast<char>(unit >> 8);
                font[at + 2 * c + 1] = static_cast<char>(unit & 0xFF);
            } else {
                font[at + c] = static_cast<char>(unit);
            }
        }
        // The name the font database lists: the Windows family name where there is one.
        if (id == 1 && (written.isEmpty() || platform == 3)) written = value;
        renamed = true;
    }
    if (!renamed) return font;
    if (family) *family = written.isEmpty() ? tag : written;
    return font;
}

FontBook::FontBook(const Package& package, QString folderParent)
    : package_(package), folderParent_(std::move(folderParent)) {}

FontBook::~FontBook() {
    for (int id : registered_) QFontDatabase::removeApplicationFont(id);
}

QString FontBook::folder() const {
    return folder_ && folder_->isValid() ? folder_->path() : QString();
}

QString FontBook::registeredFamily(const QString& path) {
    if (const auto known = families_.find(path); known != families_.end()) return known->second;
    QString family;
    const auto bytes = package_.archive->read(path);
    if (!folder_ && bytes) folder_ = makeTempFolder(QStringLiteral("fonts"), folderParent_);
    if (bytes && folder_->isValid()) {
        QString unique;
        const QByteArray data = withUniqueFamily(*bytes, &unique);
        // Our own file name: nothing of the archive's names reaches the file system.
        const QString file = folder_->filePath(QStringLiteral("font%1").arg(families_.size()));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly) && out.write(data) == data.size()) {
            out.close();
            const int registered = QFontDatabase::addApplicationFont(file);
            if (registered >= 0) {
                registered_.push_back(registered);
                const QStringList families = QFontDatabase::applicationFontFamilies(registered);
                family = !unique.isEmpty() && families.contains(unique) ? unique
                         : families.isEmpty()                           ? QString()
                                                                        : families.first();
            }
        }
    }
    families_.emplace(path, family);
    return family;
}

const Face& FontBook::face(const QString& id) {
    if (auto known = faces_.find(id); known != faces_.end()) return known->second;
    Face face;
    const auto resource = package_.resources.find(id);
    const XmlElement* element =
        resource != package_.resources.end() ? resource->second.element : nullptr;
    const QString fontName = element ? element->attribute(u"FontName") : QString();
    const QString familyName = element ? element->attribute(u"FamilyName") : QString();
    const bool bold = element && element->attribute(u"Bold") == u"true";
    const bool italic = element && element->attribute(u"Italic") == u"true";
    face.substitute = fontOf(substituteFamily(fontName, familyName), bold, italic);
    face.font = face.substitute;
    const QString file = element ? element->childText(u"FontFile") : QString();
    const auto path =
        file.isEmpty() ? std::nullopt : resourcePath(package_, resource->second, file);
    const QString family = path ? registeredFamily(*path) : QString();
    if (!family.isEmpty()) {
        face.font = fontOf(family, false, false);
        face.embedded = true;
    }
    return faces_.emplace(id, face).first->second;
}

bool FontBook::draws(const QString& id, const Face& face, char32_t character) {
    if (!face.embedded) return true;
    const auto key = std::make_pair(id, character);
    if (auto known = drawable_.find(key); known != drawable_.end()) return known->second;
    const QRawFont raw = QRawFont::fromFont(face.font);
    bool ok = false;
    if (raw.isValid()) {
        const QString text = QString::fromUcs4(&character, 1);
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        ok = glyphs.size() == 1 && glyphs[0] != 0 &&
             (QChar::isSpace(character) || !raw.pathForGlyph(glyphs[0]).isEmpty());
    }
    drawable_.emplace(key, ok);
    return ok;
}

}  // namespace fp::engine::ofd
