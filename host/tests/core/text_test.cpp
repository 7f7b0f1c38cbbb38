#include <gtest/gtest.h>

#include "core/common/result.h"

TEST(Result, CarriesValueOrErrorText) {
    fp::Result<int> good = 3;
    fp::Result<int> bad = fp::wrapError("读取文件失败", "open x: No such file or directory");
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 3);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "读取文件失败: open x: No such file or directory");
}

#include "core/common/text.h"

TEST(Text, TrimsUnicodeSpaceAndCountsCodePoints) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a b \n", "a b"},
        {"\xC2\xA0\xE3\x80\x80路径\xE3\x80\x80", "路径"},  // no-break space, U+3000
        {"\t\r\n", ""},
        {"\xFF x \xFF", "\xFF x \xFF"},  // invalid bytes are content, not space
    };
    for (const auto& c : cases) EXPECT_EQ(fp::trimSpace(c.in), c.out) << c.in;
    EXPECT_EQ(fp::countCodePoints("期望功能abc"), 7u);
}
