#include "core/update/powershell_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace fp {
namespace {

TEST(PowerShellEscapeTest, DoublesEveryKindOfSingleQuote) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"C:\\Program Files\\app.exe", "C:\\Program Files\\app.exe"},
        {"it's", "it''s"},
        {"''", "''''"},
        {"'lead and trail'", "''lead and trail''"},
        // Meaningless inside single quotes, so kept as they are.
        {"$env:TEMP `n \"x\" 发票 😀 [1]", "$env:TEMP `n \"x\" 发票 😀 [1]"},
        // PowerShell ends a single-quoted string at U+2018..U+201B as well.
        {"a\u2018b\u2019c\u201Ad\u201Be", "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be"},
        {"\u2019\u2019", "\u2019\u2019\u2019\u2019"},
        {"'\u2019", "''\u2019\u2019"},
        // Their neighbours in UTF-8 (E2 80 97, E2 80 9C) and the double quotes are no quotes.
        {"\u2017\u201C\u201D", "\u2017\u201C\u201D"},
        // Nor is a sequence cut off at the end.
        {"a\xE2\x80", "a\xE2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapePowerShellSingleQuoted(c.text), c.escaped) << c.text;
    }
}

TEST(PowerShellEncodeTest, Utf16LittleEndianBase64ByteForByte) {
    const struct {
        std::string name;
        std::string script;
        std::string encoded;
    } cases[] = {
        {"empty", "", ""},
        {"ascii", "a", "YQA="},
        {"two-byte sequence", "\xC3\xA9", "6QA="},
        {"three-byte sequence", "中", "LU4="},
        {"above U+FFFF as a surrogate pair", "😀", "PdgA3g=="},
        {"surrogate pair then ascii",
         "\xF0\x9F\x98\x80"
         "A",
         "PdgA3kEA"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "/9v/3w=="},
        {"U+FFFD itself stays", "\xEF\xBF\xBD", "/f8="},
        {"stray continuation byte",
         "a\x80"
         "b",
         "YQD9/2IA"},
        {"invalid lead byte", "\xFF", "/f8="},
        {"truncated sequence: one U+FFFD per byte", "\xE4\xB8", "/f/9/w=="},
        {"overlong encoding", "\xC0\x80", "/f/9/w=="},
        {"encoded surrogate", "\xED\xA0\x80", "/f/9//3/"},
        {"script line", "Write-Output '发票 $x'\n",
         "VwByAGkAdABlAC0ATwB1AHQAcAB1AHQAIAAnANFTaHkgACQAeAAnAAoA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodePowerShellCommand(c.script), c.encoded) << c.name;
    }
}

}  // namespace
}  // namespace fp
