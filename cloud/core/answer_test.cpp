#include "cloud/core/answer.h"

#include <gtest/gtest.h>

namespace {

TEST(AnswerFields, StateTable) {
  struct {
    const char* text;
    int state;
  } cases[] = {
      {R"({"State":1000})", 1000},
      {"{\"State\":1000}\r\n", 1000},  // trailing line break
      {R"({"State":"1005"})", -1},  // a string, not an integer
      {R"({"State":18446744073709550616})", -1},  // above INT64_MAX: must not wrap to -1000
      {R"({"State":-1005})", -1005},
      {R"({"Msg":"a,\"State\":7","State":1001})", 1001},  // name inside an earlier string
      {R"({"State":1000.5})", -1},
      {R"({"State":"x"})", -1},
      {R"({"state":1000})", -1},
      {R"({"State":99999999999})", -1},
      {"<html>error</html>", -1},
      {"", -1},
      {R"({"State":1000)", -1},  // truncated
      {R"([{"State":1000}])", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(lark::GetJsonState(c.text), c.state) << c.text;
}

TEST(AnswerFields, FieldsKeepCommasAndNumbersAsText) {
  const char* a = R"({"State":1000,"Name":"王五, 李四","Seq":42,"GUID":"{AB-12}"})";
  EXPECT_EQ(lark::GetJsonField(a, "Name").value(), "王五, 李四");
  EXPECT_EQ(lark::GetJsonField(a, "Seq").value(), "42");
  EXPECT_FALSE(lark::GetJsonField(a, "Missing"));
  EXPECT_EQ(lark::GetJsonRawField(a, "GUID"), "\"{AB-12}\"");
  EXPECT_EQ(lark::GetJsonRawField(a, "Missing"), "");
  EXPECT_FALSE(lark::GetJsonField("not json", "Name"));
}

TEST(AnswerFields, HostileNestingIsRefusedWithoutCrash) {
  std::string deep(100000, '[');
  EXPECT_EQ(lark::GetJsonState(deep), -1);
  std::string obj = "{\"State\":1000,\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_EQ(lark::GetJsonState(obj), -1);
  std::string bad = "{\"State\":1000,\"N\":\"\xff\xfe\"}";  // invalid UTF-8
  EXPECT_EQ(lark::GetJsonState(bad), -1);
}

// Answers that are not strict JSON still say whether the cloud took the
// request: State is then found by the field scan.
TEST(AnswerFields, StateOfAnswersThatAreNotStrictJson) {
  struct {
    const char* text;
    int state;
    bool json;
  } cases[] = {
      {R"({"State":1000,"GUID":"{AB-12}"})", 1000, true},
      {"{\"State\":1000,\"Msg\":\"line\nbreak\"}", 1000, false},  // raw line break inside a text
      {R"({"State":1000,"Msg":"x",})", 1000, false},                // trailing comma
      {R"({"State":1000,"GUID":"{AB-12}"}<!-- served by IIS -->)", 1000, false},
      {R"({"GUID":"{AB-12}","State":1000}garbage)", 1000, false},  // State last, text after the brace
      {"{\"GUID\":\"x\",\"State\": 1000 \r\n}\r\n", 1000, true},
      {"{\"Msg\":\"a\nb\",\"State\":1005}", 1005, false},
      {"{\"Msg\":\"a\nb\",\"State\":-7,}", -7, false},
      {"{\"Msg\":\"a\nb\",\"State\":\"1000\"}", -1, false},  // text, not an integer
      {"{\"Msg\":\"a\nb\",\"State\":10x0}", -1, false},
      {"{\"Msg\":\"a\nb\",\"State\":99999999999}", -1, false},
      {"{\"Msg\":\"a\nb\"}", -1, false},                            // no State at all
      {"<html>\"State\":1000</html>", -1, false},                     // not meant as an object
      {"[{\"State\":1000},]", -1, false},
      {"", -1, false},
  };
  for (const auto& c : cases) {
    const lark::TAnswerState r = lark::ReadAnswerState(c.text);
    EXPECT_EQ(r.state, c.state) << c.text;
    EXPECT_EQ(r.json, c.json) << c.text;
  }
}

TEST(AnswerFields, ScannedStringsRunToTheirClosingQuote) {
  const char* a = "{\"State\":1000,\"GUID\":\"{AB-12}\",\"Msg\":\"a\nb, \\\"c\\\"\",}";
  EXPECT_EQ(lark::ScanAnswerField(a, "GUID").value(), "\"{AB-12}\"");
  EXPECT_EQ(lark::ScanAnswerField(a, "Msg").value(), "\"a\nb, \\\"c\\\"\"");
  EXPECT_EQ(lark::ScanAnswerField(a, "State").value(), "1000");
  EXPECT_FALSE(lark::ScanAnswerField(a, "Missing"));
  EXPECT_EQ(lark::ScanAnswerField("{\"GUID\":\"{unterminated", "GUID").value(), "\"{unterminated");
}

}  // namespace
