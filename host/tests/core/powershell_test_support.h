#pragma once

// Reading PowerShell the way PowerShell does, as far as the installer script needs it; shared by
// the installer tests and the installer's fuzz target.

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

namespace fp::powershelltest {

// What PowerShell's tokenizer makes of the single-quoted strings in a script: a quote is U+0027
// or U+2018..U+201B; inside a string two quotes in a row stand for the second one, and a lone
// quote ends it. The installer script holds no other kind of string or comment.
struct SingleQuotedStrings {
    std::u16string skeleton;  // the script with every string emptied
    std::vector<std::u16string> values;
    bool unterminated = false;
};

inline bool isPowerShellQuote(char16_t c) {
    return c == u'\'' || (c >= 0x2018 && c <= 0x201B);
}

inline SingleQuotedStrings readSingleQuotedStrings(const std::u16string& script) {
    SingleQuotedStrings out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (!isPowerShellQuote(script[i])) {
            out.skeleton += script[i];
            continue;
        }
        out.skeleton += u"''";
        std::u16string value;
        bool closed = false;
        for (++i; i < script.size() && !closed; ++i) {
            if (!isPowerShellQuote(script[i])) {
                value += script[i];
            } else if (i + 1 < script.size() && isPowerShellQuote(script[i + 1])) {
                value += script[++i];
            } else {
                closed = true;
            }
        }
        --i;
        out.unterminated = out.unterminated || !closed;
        out.values.push_back(value);
    }
    return out;
}

// The script PowerShell runs for an -EncodedCommand argument: Base64, then UTF-16LE.
inline std::u16string decodeEncodedCommand(const std::string& encoded) {
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(encoded));
    std::u16string text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

inline std::u16string utf16(const std::string& text) {
    return QString::fromStdString(text).toStdU16String();
}

}  // namespace fp::powershelltest
