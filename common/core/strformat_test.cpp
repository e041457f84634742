#include "core/strformat.h"

#include <gtest/gtest.h>

TEST(Format, PrintfLayoutsIntoString) {
  EXPECT_EQ(lark::Format("FireEvt %d %d %s", 3, 1, "13800138000"), "FireEvt 3 1 13800138000");
  EXPECT_EQ(lark::Format("%s", ""), "");
  const std::string longText(1000, 'a');  // past the small stack buffer
  EXPECT_EQ(lark::Format("<%s>", longText.c_str()), "<" + longText + ">");
}
