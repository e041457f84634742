#include <gtest/gtest.h>
#include <windows.h>

// The whole suite relies on the Chinese code page; without the generated
// zh_CN.UTF-8 locale Wine falls back to 1252 silently.
TEST(WineEnvironment, AnsiCodePageIsGbk) { EXPECT_EQ(GetACP(), 936u); }
