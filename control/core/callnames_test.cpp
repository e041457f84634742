/*
 * Table-driven checks pin the exact text and plans of the call machine's naming helpers. They
 * cover call type names, GUID text, the recording day folder and file names, and the plan for each
 * TestEvent action. Each table row holds an input and its expected result. Every loop streams the
 * row's key into the failure message, so a broken row names itself.
 */
#include <gtest/gtest.h>

#include "control/core/callmachine.h"

namespace lark::call {
namespace {

// Types without a name, negative ones too, fall back to a text that carries the number itself.
TEST(CallNames, CallTypeNames) {
  struct Case {
    int32_t type;
    const char* want;
  } cases[] = {
      {0, "空闲"}, {1, "接听"}, {2, "呼出"}, {11, "未接来电"},
      {3, "未定义的类型:3"}, {-1, "未定义的类型:-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CallTypeName(c.type), c.want) << c.type;
}

TEST(CallNames, GuidIsThirtyEightUpperCaseCharactersInBraces) {
  // The 0x0d and 0x05 bytes check that each Data4 byte keeps its leading zero.
  TGuid g{0x0a1b2c3d, 0x4e5f, 0x00a0, {0xb1, 0xc2, 0x0d, 0xe3, 0xf4, 0x05, 0x16, 0xff}};
  const std::string text = GuidText(g);
  EXPECT_EQ(text, "{0A1B2C3D-4E5F-00A0-B1C2-0DE3F40516FF}");
  EXPECT_EQ(text.size(), 38u);
  EXPECT_EQ(GuidText(TGuid{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(CallNames, RecordingFolderAndFileNames) {
  // The last field never shows up in any folder or file name.
  const LocalTime may6{2014, 5, 6, 14, 5, 9, 765};
  // The year 2000 checks that TwoDigits yields "00", and the single-digit fields check zero
  // padding.
  const LocalTime newYear{2000, 1, 2, 3, 4, 5, 0};
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  } cases[] = {
      {"day folder", VocDayFolder("C:\\Lark", may6), "C:\\Lark\\VocFile\\140506"},
      {"module dir with its backslash", VocDayFolder("C:\\Lark\\", may6), "C:\\Lark\\VocFile\\140506"},
      {"two-digit year 00", VocDayFolder("D:\\x", newYear), "D:\\x\\VocFile\\000102"},
      {"agent, start to the second, type", VocFileName(8001, may6, 1, false), "8001_140506140509_1.wav"},
      {"outgoing, padded fields", VocFileName(7, newYear, 2, false), "7_000102030405_2.wav"},
      {"test mode ignores agent and time", VocFileName(8001, may6, 1, true), "ThisIsLarkdialTestVoc.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Action 4 must plan the same as 2. Actions 7 and -1 lie outside the codes and must leave
// everything off.
TEST(CallNames, TestEventPlans) {
  using N = TDeviceNotice;
  struct Case {
    int32_t action;
    bool on, hasNotice;
    N notice;
    bool park, off;
  } cases[] = {
      {0, false, false, N::DN_RING, true, false},
      {1, false, true, N::DN_ONHOOK, true, true},
      {2, true, true, N::DN_CALLERID, false, false},
      {3, true, true, N::DN_RING, false, false},
      {4, true, true, N::DN_CALLERID, false, false},
      {5, true, true, N::DN_OFFHOOK, false, false},
      {6, true, true, N::DN_DTMF, false, false},
      {7, false, false, N::DN_RING, false, false},
      {-1, false, false, N::DN_RING, false, false},
  };
  for (const auto& c : cases) {
    const TTestEventPlan p = PlanTestEvent(c.action);
    EXPECT_EQ(p.testModeOn, c.on) << c.action;
    EXPECT_EQ(p.hasNotice, c.hasNotice) << c.action;
    // The notice is compared only where one is expected, because rows without a notice hold an
    // unchecked DN_RING.
    if (c.hasNotice) {
      EXPECT_EQ(p.notice, c.notice) << c.action;
    }
    EXPECT_EQ(p.park, c.park) << c.action;
    EXPECT_EQ(p.testModeOff, c.off) << c.action;
  }
}

}  // namespace
}  // namespace lark::call
