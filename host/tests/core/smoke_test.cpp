#include <gtest/gtest.h>

#include "core/result.h"

TEST(Result, CarriesValueOrErrorText) {
    fp::Result<int> good = 3;
    fp::Result<int> bad = fp::wrapError("读取文件失败", "open x: No such file or directory");
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 3);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "读取文件失败: open x: No such file or directory");
}
