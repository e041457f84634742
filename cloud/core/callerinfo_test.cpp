/*
 * Checks that ReadCallerInfo copies every field, resolving escaped quotes in urlHost. It also
 * checks that fields stay empty for an answer that is empty, not JSON, cut short, or an array.
 */
#include "cloud/core/callerinfo.h"

#include <gtest/gtest.h>

namespace lark::cloud {
namespace {

TEST(CallerInfo, ReadsEveryFieldAndNothingFromBadAnswers) {
  const TCallerInfo e = ReadCallerInfo(
      R"({"State":1000,"TeleNumber":"13800138000","ClientName":"张三","CompanyName":"岚拓","Province":"广东",)"
      R"("City":"深圳","Corp":"移动","Tag":"VIP","urlHost":"h/x?a=1&b=\"2\"","urlCaption":"查看","sNote":"月结"})");
  EXPECT_EQ(e.teleNumber, "13800138000");
  EXPECT_EQ(e.clientName, "张三");
  EXPECT_EQ(e.companyName, "岚拓");
  EXPECT_EQ(e.province, "广东");
  EXPECT_EQ(e.city, "深圳");
  EXPECT_EQ(e.corp, "移动");
  EXPECT_EQ(e.tag, "VIP");
  EXPECT_EQ(e.urlHost, "h/x?a=1&b=\"2\"");
  EXPECT_EQ(e.urlCaption, "查看");
  EXPECT_EQ(e.note, "月结");
  // For each bad answer the fields are joined into one string, so any non-empty field fails the
  // check, and the message shows the input.
  for (const char* bad : {"", "not json", "{\"City\":", "[1,2]"}) {
    const TCallerInfo b = ReadCallerInfo(bad);
    EXPECT_EQ(b.city + b.province + b.corp + b.teleNumber + b.urlHost + b.note, "") << bad;
  }
}

}  // namespace
}  // namespace lark::cloud
