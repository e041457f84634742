#include "common/core/strformat.h"

#include <gtest/gtest.h>

TEST(Format, PrintfLayoutsIntoString) {
  EXPECT_EQ(lark::Format("FireEvt %d %d %s", 3, 1, "13800138000"), "FireEvt 3 1 13800138000");
  EXPECT_EQ(lark::Format("%s", ""), "");
  const std::string longText(1000, 'a');  // past the small stack buffer
  EXPECT_EQ(lark::Format("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(Trim, BlanksAndControlCharactersAtBothEnds) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  9 ", "9"},
      {"a b", "a b"},  // inner blanks stay
      {"\x01x\x7f", "x\x7f"},  // DEL is not a control character here
      {" 区号 ", "区号"},      // UTF-8 bytes are above the blank
  };
  for (const Case& c : cases) EXPECT_EQ(lark::Trim(c.in), c.want) << '"' << c.in << '"';
}
