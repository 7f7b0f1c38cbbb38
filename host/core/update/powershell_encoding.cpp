/*
 * Doubles quote marks so that a path can sit inside a PowerShell literal, and encodes a finished
 * script as a single command-line argument.
 */
#include "core/update/powershell_encoding.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <string_view>

namespace fp {

std::string escapePowerShellSingleQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        bool quote = text[i] == '\'';
        // U+2018..U+201B, in UTF-8 E2 80 98..9B.
        if (!quote && i + 2 < text.size() && text.compare(i, 2, "\xE2\x80") == 0) {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0x98 && last <= 0x9B) {
                quote = true;
                length = 3;
            }
        }
        const std::string_view piece(text.data() + i, length);
        out += piece;
        // The same mark is repeated, not replaced by a plain one: it's becomes it''s, and the
        // three bytes E2 80 99 become six.
        if (quote) out += piece;
        i += length;
    }
    return out;
}

std::string encodePowerShellCommand(const std::string& script) {
    // This encoder writes no byte order mark by default, so the script "a" becomes the bytes 61 00
    // and then "YQA=".
    QStringEncoder toUtf16(QStringConverter::Utf16LE);
    const QByteArray utf16 = toUtf16(QString::fromUtf8(script.data(), qsizetype(script.size())));
    return utf16.toBase64().toStdString();
}

}  // namespace fp
