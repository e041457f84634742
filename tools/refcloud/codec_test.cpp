/*
 * Tests the text and protocol helpers used by the cloud service: percent decoding, conversion of
 * client bytes to UTF-8, GBK round trips, MD5 request keys, query parsing and request-line
 * escaping. Each case list pairs an input with its exact expected output, and the case input is
 * streamed into failure messages so a failing row can be identified.
 */
#include "tools/refcloud/connection.h"
#include "tools/refcloud/digest.h"
#include "tools/refcloud/query.h"
#include "tools/refcloud/textcode.h"

#include <gtest/gtest.h>

namespace refcloud {
namespace {

// Malformed escapes such as "%zz", a trailing "%" or "%4" stay literal, and hex digits may be
// lower case. A "%00" yields a real NUL byte, so that expected value is built with an explicit
// length of 2.
TEST(PercentDecode, Cases) {
  struct Case {
    const char* in;
    bool plusIsSpace;
    std::string out;
  } cases[] = {
      {"%D5%C5%C8%FD", false, "\xD5\xC5\xC8\xFD"},
      {"%d5%c5", false, "\xD5\xC5"},
      {"a+b", false, "a+b"},  // the control's values: '+' is a plus
      {"a+b", true, "a b"},   // form encoding
      {"%zz", false, "%zz"},
      {"100%", false, "100%"},
      {"%4", false, "%4"},
      {"%00x", false, std::string("\0x", 2)},
      {"\xD5\xC5", false, "\xD5\xC5"},  // unescaped bytes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in, c.plusIsSpace), c.out) << c.in;
}

// Besides the exact output, every result is checked as valid UTF-8. Bytes that fit neither
// encoding become EF BF BD, the UTF-8 form of U+FFFD, one per bad byte, so "a\xFF\xFF" "b" keeps
// its letters and gains two replacements.
TEST(BytesToUtf8, PrefersTheGivenEncodingAndNeverFails) {
  struct Case {
    std::string in;
    Prefer prefer;
    std::string out;
  } cases[] = {
      {"13800138000", Prefer::Gbk, "13800138000"},
      {"\xCD\xF5\xBD\xA8\xB9\xFA", Prefer::Gbk, "王建国"},
      {"\xCD\xF5\xBD\xA8\xB9\xFA", Prefer::Utf8, "王建国"},  // not UTF-8, so GBK
      {"张", Prefer::Gbk, "张"},                             // not GBK, so UTF-8
      {"张", Prefer::Utf8, "张"},
      {"\x80", Prefer::Gbk, "€"},  // code page 936 maps 0x80 to the euro sign
      {"a\xFF\xFF" "b", Prefer::Gbk, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
      {"\xD5", Prefer::Gbk, "\xEF\xBF\xBD"},  // truncated double-byte character
  };
  for (const auto& c : cases) {
    const std::string got = bytesToUtf8(c.in, c.prefer);
    EXPECT_EQ(got, c.out);
    EXPECT_TRUE(isValidUtf8(got));
  }
}

// Both directions return an optional and give nullopt for input that is not valid in the source
// encoding, instead of substituting characters.
TEST(Gbk, RoundTripAndRefusals) {
  const auto gbk = utf8ToGbk("深圳华南五金");
  ASSERT_TRUE(gbk);
  EXPECT_EQ(gbkToUtf8(*gbk), std::optional<std::string>("深圳华南五金"));
  EXPECT_EQ(utf8ToGbk("\xFF"), std::nullopt);
  EXPECT_EQ(gbkToUtf8("\xFF\xFF"), std::nullopt);
}

// Checks that the digest is 32 upper-case hex digits, the form clients send the request key in.
TEST(Md5, RequestKeyIsUpperCaseHex) {
  EXPECT_EQ(md5HexUpper("M=1000&AgentID=1234"), "8193D0D655546BAA939D5128E8A47715");
  EXPECT_EQ(md5HexUpper("123456"), "E10ADC3949BA59ABBE56E057F20F883E");
}

// The empty segment between "&&" is dropped, so seven segments give six parameters and Guid sits
// at index 2. "x" with no '=' gets an empty value, "CompanyName=a=b" splits only at the first '=',
// and with plusIsSpace false '+' stays a plus. findParam matches names exactly; findParamNoCase
// ignores case.
TEST(ParseQuery, KeepsOrderAndSplitsAtFirstEquals) {
  const Query q = parseQuery("KEY=AB&M=1002&&Guid=\"{1}\"&x&CompanyName=a=b&Name=%CD%F5+1", false);
  ASSERT_EQ(q.size(), 6u);
  EXPECT_EQ(q[0].name, "KEY");
  EXPECT_EQ(q[2].bytes, "\"{1}\"");
  EXPECT_EQ(q[3].name, "x");
  EXPECT_EQ(q[3].bytes, "");
  EXPECT_EQ(q[4].bytes, "a=b");
  EXPECT_EQ(q[5].raw, "%CD%F5+1");
  EXPECT_EQ(q[5].bytes, "\xCD\xF5+1");
  EXPECT_EQ(findParam(q, "m"), nullptr);
  ASSERT_NE(findParamNoCase(q, "m"), nullptr);
  EXPECT_EQ(queryOfTarget("/api.aspx?a=1?b"), "a=1?b");
  EXPECT_EQ(queryOfTarget("/api.aspx"), "");
}

TEST(RequestLine, UnescapedBlanksAndQuestionMarksAreEscaped) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"POST /api.aspx?a=1 HTTP/1.1", "POST /api.aspx?a=1 HTTP/1.1"},
      {"POST /api.aspx?t=2024-01-01 00:00:00&n=a?b HTTP/1.1",
       "POST /api.aspx?t=2024-01-01%2000:00:00&n=a%3Fb HTTP/1.1"},
      {"GET /a b HTTP/1.0", "GET /a%20b HTTP/1.0"},
      {"GET /x??? HTTP/1.1", "GET /x?%3F%3F HTTP/1.1"},
      {"garbage", "garbage"},
      {"GET /only-two-parts", "GET /only-two-parts"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeRequestLine(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace refcloud
