#include "core/answer.h"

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

}  // namespace
