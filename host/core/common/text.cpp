#include "core/common/text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <algorithm>

namespace fp {
namespace {

// UTF-8 to UTF-16 keeping a leading byte-order mark as U+FEFF (QString::fromUtf8 drops it),
// so it counts as a character and as white space where the caller says so.
QString decode(std::string_view text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// Byte length of the white-space character that text starts (atEnd: ends) with, 0 for none.
// White space is always one valid UTF-8 sequence of at most three bytes, and a shorter piece of
// a sequence decodes to U+FFFD, so the first piece that decodes to one space character is it.
std::size_t spaceLength(std::string_view text, bool atEnd, bool (*isSpace)(std::uint32_t)) {
    for (std::size_t n = 1; n <= std::min<std::size_t>(3, text.size()); ++n) {
        const QString piece = decode(atEnd ? text.substr(text.size() - n) : text.substr(0, n));
        if (piece.size() == 1 && piece[0] != QChar::ReplacementCharacter &&
            isSpace(piece[0].unicode())) {
            return n;
        }
    }
    return 0;
}

}  // namespace

std::string trimSpace(std::string_view text) {
    return trimWhere(text, [](std::uint32_t c) { return QChar::isSpace(c); });
}

std::string trimWhere(std::string_view text, bool (*isSpace)(std::uint32_t)) {
    while (std::size_t n = spaceLength(text, false, isSpace)) text.remove_prefix(n);
    while (std::size_t n = spaceLength(text, true, isSpace)) text.remove_suffix(n);
    return std::string(text);
}

std::size_t countCodePoints(std::string_view text) {
    return static_cast<std::size_t>(decode(text).toUcs4().size());
}

std::string asciiLower(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace fp
