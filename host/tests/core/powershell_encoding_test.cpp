#include "core/powershell_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace fp {
namespace {

TEST(PowerShellEscapeTest, DoublesSingleQuotesOnly) {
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
        {"$env:TEMP `n \"x\" 发票 😀", "$env:TEMP `n \"x\" 发票 😀"},
        // Typographic quotes are other characters; PowerShell treats them as quotes too, but
        // the escape doubles only U+0027.
        {"a\xE2\x80\x99"
         "b",
         "a\xE2\x80\x99"
         "b"},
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
        {"above U+FFFF becomes ?", "😀", "PwA="},
        {"above U+FFFF then ascii",
         "\xF0\x9F\x98\x80"
         "A",
         "PwBBAA=="},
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
