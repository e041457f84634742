#include "updating/core/uNewChkUpgrade.h"

#include <gtest/gtest.h>

namespace lark::updating {
namespace {

TEST(ParseVersion, Table) {
  struct Case {
    const char* text;
    TVersion want;
  };
  const Case cases[] = {
      {"1.2.3.4", {1, 2, 3, 4}},
      {"1.2.3", {1, 2, 0, 0}},        // release needs its closing dot
      {"1.2", {1, 0, 0, 0}},
      {"7", {0, 0, 0, 0}},            // no dot at all
      {"", {0, 0, 0, 0}},
      {"1.2.3.4.5", {1, 2, 3, 0}},    // build is all after the third dot
      {"10.0.19041.1023", {10, 0, 19041, 1023}},
      {"1.x.3.4", {1, 0, 3, 4}},      // a bad part counts 0, the others stand
      {"1. 2.3.4", {1, 0, 3, 4}},
      {"1.2.3.", {1, 2, 3, 0}},
      {"...", {0, 0, 0, 0}},
      {"0x10.2.3.4", {0, 2, 3, 4}},   // decimal only
      {"-1.2.3.4", {-1, 2, 3, 4}},
      {"2147483647.2147483648.0.0", {2147483647, 0, 0, 0}},  // above int32 counts 0
      {"1.2.3.4 ", {1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseVersion(c.text), c.want) << c.text << " -> " << VersionText(ParseVersion(c.text));
  }
}

TEST(CompareVersion, FirstUnequalPartDecides) {
  struct Case {
    TVersion a, b;
    int sign;
  };
  const Case cases[] = {
      {{1, 0, 0, 1}, {1, 0, 0, 1}, 0},
      {{1, 0, 0, 2}, {1, 0, 0, 1}, 1},
      {{1, 0, 0, 1}, {1, 0, 0, 2}, -1},
      {{2, 0, 0, 0}, {1, 9, 9, 9}, 1},        // major outweighs the rest
      {{1, 2, 0, 0}, {1, 10, 0, 0}, -1},      // numbers, not text
      {{1, 2, 3, 0}, {1, 2, 2, 99999}, 1},
      {{0, 0, 0, 1}, {0, 0, 0, 0}, 1},        // anything above a missing file's 0.0.0.0
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {{-1, 0, 0, 0}, {0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    int32_t r = CompareVersion(c.a, c.b);
    int sign = r > 0 ? 1 : r < 0 ? -1 : 0;
    EXPECT_EQ(sign, c.sign) << VersionText(c.a) << " vs " << VersionText(c.b);
  }
}

TEST(CompareVersion, ShortServerTextIsNotNewerThanLocalRelease) {
  // "1.2.3" reads as 1.2.0.0: equal to a local 1.2.0.0, so not fetched.
  EXPECT_EQ(CompareVersion(ParseVersion("1.2.3"), TVersion{1, 2, 0, 0}), 0);
}

TEST(Quotes, OnlyQuotesTravelAsCharacterFive) {
  const std::string answer = "{\"State\":1000,\"a\":\"x \\\"q\\\" y\",\"b\":\"中文\x01\"}";
  const std::string escaped = EscapeQuotes(answer);
  EXPECT_EQ(escaped.find('"'), std::string::npos);
  EXPECT_EQ(escaped.size(), answer.size());
  EXPECT_EQ(escaped.substr(0, 8), "{\x05State\x05");
  EXPECT_EQ(UnescapeQuotes(escaped), answer);
  EXPECT_EQ(UnescapeQuotes(""), "");
  EXPECT_EQ(UnescapeQuotes("a\x05\x05" "b"), "a\"\"b");
}

TEST(SplitCommandLine, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V want;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.exe\" \"{\x05k\x05: 1}\" ", {"C:\\Program Files\\x.exe", "{\x05k\x05: 1}"}},
      {"up.exe \"C:\\a b\\Pellmark.exe\"", {"up.exe", "C:\\a b\\Pellmark.exe"}},
      {"up.exe \"\" ", {"up.exe", ""}},               // an empty second argument is still there
      {"a\"b c\"d e", {"ab cd", "e"}},                  // quotes inside an argument group too
      {"a\t\"b", {"a", "b"}},                           // an unclosed quote runs to the end
      {"\"中文 路径\" 二", {"中文 路径", "二"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.want) << c.line;
}

TEST(SplitCommandLine, RoundTripsTheHandOver) {
  // What the desktop program builds: exe in quotes, escaped answer in quotes, a trailing blank.
  const std::string answer = "{\"urlUpgradeHost\":\"h\",\"LarkdialUpgradeInfo\":[{\"Path\":\"a b.dll\"}]}";
  const std::string line = "\"C:\\Up\\LDUpgrade.exe\" \"C:\\App\\Pellmark.exe\" \"" + EscapeQuotes(answer) + "\" ";
  auto args = SplitCommandLine(line);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "C:\\App\\Pellmark.exe");
  EXPECT_EQ(UnescapeQuotes(args[2]), answer);
}

TEST(FileNamePart, Table) {
  EXPECT_EQ(FileNamePart("C:\\App\\Pellmark.exe"), "Pellmark.exe");
  EXPECT_EQ(FileNamePart("C:/App/PELLMARK.EXE"), "PELLMARK.EXE");
  EXPECT_EQ(FileNamePart("Pellmark.exe"), "Pellmark.exe");
  EXPECT_EQ(FileNamePart("C:\\App\\"), "");
  EXPECT_EQ(FileNamePart(""), "");
}

}  // namespace
}  // namespace lark::updating
