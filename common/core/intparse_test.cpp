/*
 * Table test of ParseInt32Def with the default 8081, so every text that does not convert shows as
 * 8081. It covers the prefixes, signs, both 32-bit edges and malformed text.
 */
#include "common/core/intparse.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  int32_t expect;  // with default 8081
};

TEST(ParseInt32, SettingsValues) {
  const Case cases[] = {
      {"8081", 8081},        {"0x1F91", 8081},      {"0X1f91", 8081},
      {"$1F91", 8081},       {"-5", -5},            {"+7", 7},
      {"2147483647", 2147483647},                   {"-2147483648", INT32_MIN},
      {"2147483648", 8081},  {"-2147483649", 8081}, {"$FFFFFFFF", -1},
      {"$100000000", 8081},  {"", 8081},            {"80a", 8081},
      {"8 1", 8081},         {"0x", 8081},          {"$", 8081},
      {"-", 8081},           {"abc", 8081},         {"1.5", 8081},
      {"0008", 8},           {"99999999999999999999", 8081},
  };
  for (const auto& c : cases) {
    // The streamed text names the failing case's input in the failure message.
    EXPECT_EQ(lark::ParseInt32Def(c.text, 8081), c.expect) << '"' << c.text << '"';
  }
}

}  // namespace
