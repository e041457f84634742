/*
 * Checks TCallView and its helper functions. Table-driven cases pin every description, status
 * text, lamp entry, elapsed-time format and call-setup split. Fixture tests feed event sequences
 * and read the model back. FakeClock stands behind the TClock port, so a test moves time by
 * changing ms and sets the time of day by changing hms. Events are given by their numbers, from 1
 * (device notice) to 12 (logout), as the description table lays out.
 */
#include "desktop/core/callview.h"

#include <gtest/gtest.h>

#include <memory>

namespace lark::desktop {
namespace {

using A = TViewAction;
using Actions = std::vector<TViewAction>;

// The port's lambdas capture this, so the clock must outlive any view built from it.
struct FakeClock {
  int64_t ms = 1000000;
  std::string hms = "09:05:07";
  TClock Port() {
    return {[this] { return ms; }, [this] { return hms; }};
  }
};

struct Ev {
  int event;
  int iParam;
  const char* sParam;
};

class DesktopCallViewTest : public ::testing::Test {
 protected:
  FakeClock clock;
  // Declared after clock, so the clock exists when the port is taken and outlives the view.
  TCallView view{clock.Port()};
  // Runs events in order and drops their outcomes, for tests that only read the model.
  void Run(std::initializer_list<Ev> events) {
    for (const Ev& e : events) view.OnLDEvent(e.event, e.iParam, e.sParam);
  }
};

TEST(DesktopCallView, DescriptionOfEveryEvent) {
  struct Case {
    int event, iParam;
    const char* sParam;
    const char* description;
  } cases[] = {
      {1, 10, "准备初始化设备", "正在初始化设备"},
      {1, 15, "x", "Error 15:打开虚设备DLL失败"},
      {1, 16, "x", "Error 16:设备初始化失败"},
      {1, 17, "Step:12.x", "Error 17:初始化设备时，异常"},
      {1, 18, "", "Warning 18:录音文件名为空，错误"},
      {1, 19, "", "Warning 19:设备启动录音失败"},
      {1, 100, "", "Error 100:USB拔出告警"},
      {1, 101, "", "OK 101:设备初始化正常"},
      {1, 102, "", "Error 102:设备关闭"},
      {1, 103, "x", "Error 103 :设备错误或告警"},
      {1, 104, "x", "Error 104 :设备错误或告警"},
      {1, 42, "什么", "未定义的系统消息 42  什么"},
      {2, 1, "13800138000", "振铃<1> 13800138000"},
      {2, 3, "", "振铃<3> "},
      {3, 0, "13800138000|3|广东深圳 移动", "外线来电 13800138000|3|广东深圳 移动"},
      {3, 1, "801", "内线来电 801"},
      {3, 2, "075583451234|2|", "呼出外线 075583451234|2|"},
      {3, 3, "802", "呼出内线 802"},
      {3, 7, "123", "未定义的话务类型:7 123"},
      {4, 0, "{\"City\":\"深圳\"}", "云电话本信息 {\"City\":\"深圳\"}"},
      {5, 0, "", "摘机准备呼出"},
      {6, 0, "{G}|C:\\VocFile\\a.wav", "开始录音 {G}|C:\\VocFile\\a.wav"},
      {7, 0, "", "挂机"},
      {8, 0, "5", "按键 5"},
      {9, 2, "13912345678", "未接来电 13912345678 振铃次数:2"},
      {10, 1, "13800138000|{G}", "接听通话:13800138000|{G}"},
      {10, 2, "075583451234|{G}", "呼出通话:075583451234|{G}"},
      {10, 0, "x|{G}", "未定义类型通话:x|{G}"},
      {11, 1000, "{\"State\":1000}", "用户:1000 登录成功:1000."},
      {11, 3, "3", "用户:3 登录超时失败:3"},
      {11, -1, "<html>", "用户:-1 登录失败:<html>"},
      {12, 1000001, "1000", "用户:1000001 登出成功:1000"},
      {12, 1000001, "-1", "用户:1000001 登出失败:-1"},
      {12, 7, "abc", "用户:7 登出失败:abc"},
      {13, 0, "x", "unknow-13"},
      {0, 5, "", "unknow-0"},
      // A text with a per-cent sign is data, not a format.
      {8, 0, "%s", "按键 %s"},
  };
  // The event and iParam are printed on a failure to name the case.
  for (const Case& c : cases)
    EXPECT_EQ(DescribeEvent(c.event, c.iParam, c.sParam), c.description) << c.event << "/" << c.iParam;
}

TEST(DesktopCallView, DeviceStatusTextByNotice) {
  struct Case {
    int iParam;
    const char* status;  // "" leaves the status as it was
  } cases[] = {{10, "正在初始化设备..."}, {15, "打开虚设备DLL失败"}, {16, "设备初始化失败"},
               {17, "初始化设备异常"},    {18, ""},                   {19, ""},
               {100, "USB拔出告警"},      {101, "设备正常"},          {102, "设备关闭"},
               {103, ""},                 {104, ""},                  {55, ""}};
  // Each case gets a fresh view, first set by notice 102, so that a notice which sets no status
  // visibly leaves 设备关闭 in place.
  for (const Case& c : cases) {
    FakeClock clock;
    TCallView v(clock.Port());
    v.OnLDEvent(1, 102, "");  // some earlier status
    v.OnLDEvent(1, c.iParam, "t");
    EXPECT_EQ(v.Status(), *c.status ? c.status : "设备关闭") << c.iParam;
    // Only notice 101 moves the lamp, to 4; every other notice leaves the starting 0.
    EXPECT_EQ(v.Lamp(), c.iParam == 101 ? 4 : 0) << c.iParam;
  }
}

TEST(DesktopCallView, LampStateTable) {
  struct Case {
    int state;
    const char* hint;
    ui::Color color, second;
    bool blinks;
  } cases[] = {
      {0, "设备未初始化", 0x808080, 0x808080, false}, {1, "震铃", 0x0000FF, 0x30C4CF, true},
      {2, "拨号", 0x008000, 0x008000, false},         {3, "通话", 0x00FF00, 0x00FF00, false},
      {4, "挂机", ui::SysColor(24), ui::SysColor(24), false}, {5, "未接来电", 0x00FFFF, 0x00FFFF, false},
  };
  for (const Case& c : cases) {
    const TLampState* s = LampState(c.state);
    ASSERT_NE(s, nullptr) << c.state;
    EXPECT_STREQ(s->hint, c.hint);
    EXPECT_EQ(s->color, c.color) << c.state;
    EXPECT_EQ(s->second, c.second) << c.state;
    EXPECT_EQ(s->blinks, c.blinks) << c.state;
  }
  // Both neighbours of the table fall outside it: -1 and kLampNone (6).
  EXPECT_EQ(LampState(-1), nullptr);
  EXPECT_EQ(LampState(kLampNone), nullptr);
}

TEST(DesktopCallView, ElapsedText) {
  struct Case {
    int64_t ms;
    const char* text;
  } cases[] = {{0, "00:00:00"},          {999, "00:00:00"},        {1000, "00:00:01"},
               {61500, "00:01:01"},      {3599999, "00:59:59"},    {3600000, "01:00:00"},
               {86399000, "23:59:59"},   {86400000 + 5000, "00:00:05"}, {-5000, "00:00:00"}};
  // For example, 61500 ms truncates to 61 s, shown as 00:01:01; 86405000 ms wraps past 24 h to
  // 00:00:05; -5000 clamps to zero.
  for (const Case& c : cases) EXPECT_EQ(ElapsedText(c.ms), c.text) << c.ms;
}

TEST(DesktopCallView, SplitCallSetup) {
  struct Case {
    const char* text;
    const char* number;
    int kind;
    const char* info;
  } cases[] = {
      {"13800138000|3|广东深圳 移动", "13800138000", 3, "广东深圳 移动"},
      {"801", "801", 0, ""},                        // internal: the number alone
      {"075583451234|2", "075583451234", 2, ""},    // no second separator
      {"075583451234|2|", "075583451234", 2, ""},
      {"95588|x|银行", "95588", 0, "银行"},          // not a number: kind stays 0
      {"95588||银行", "95588", 0, "银行"},
      {"1|4|a|b", "1", 4, "a|b"},                   // the info keeps later separators
      {"|3|x", "", 3, "x"},
      {"", "", 0, ""},
  };
  for (const Case& c : cases) {
    // Covers missing separators, empty pieces, a type that is not a number and extra separators
    // kept in the info.
    TCallSetup s = SplitCallSetup(c.text);
    EXPECT_EQ(s.number, c.number) << c.text;
    EXPECT_EQ(s.numberType, c.kind) << c.text;
    EXPECT_EQ(s.info, c.info) << c.text;
  }
}

// ---- the display through sequences of events -------------------------------

TEST_F(DesktopCallViewTest, StartsGreyWithEmptyDisplay) {
  // The constructor sets lamp 0, which counts as a change only because the lamp starts at
  // kLampNone; the label starts without a count.
  EXPECT_EQ(view.Lamp(), 0);
  EXPECT_EQ(view.TelNo(), "");
  EXPECT_EQ(view.TeleInfo(), "");
  EXPECT_EQ(view.Status(), "");
  EXPECT_EQ(view.UnansweredLabel(), "未接来电");
  EXPECT_TRUE(view.LogLines().empty());
}

TEST_F(DesktopCallViewTest, IncomingAnsweredCall) {
  // A first ring with no number asks only for ShowWindow and sets the blinking lamp 1.
  auto o = view.OnLDEvent(2, 1, "");
  EXPECT_EQ(o.actions, (Actions{A::ShowWindow}));
  EXPECT_EQ(view.Lamp(), 1);
  o = view.OnLDEvent(3, 0, "13800138000|3|广东深圳 移动");
  // PopupRule, then two ShowWindow: one from the event's own case and one added for event 3 after
  // logging.
  EXPECT_EQ(o.actions, (Actions{A::PopupRule, A::ShowWindow, A::ShowWindow}));
  EXPECT_EQ(view.TelNo(), "13800138000");
  EXPECT_EQ(view.TeleInfo(), "广东深圳 移动");
  EXPECT_TRUE(view.Call().inCall);
  EXPECT_EQ(view.Call().numberType, 3);
  EXPECT_EQ(view.Call().info, "广东深圳 移动");
  o = view.OnLDEvent(4, 0, R"({"TeleNumber":"13800138000","Province":"广东","City":"深圳","Corp":"移动"})");
  EXPECT_EQ(o.actions, (Actions{A::PopupRule}));
  // The cloud entry replaces the info from event 3 with province-city-corp.
  EXPECT_EQ(view.TeleInfo(), "广东-深圳-移动");
  EXPECT_EQ(view.Call().cloudNumber, "13800138000");
  // A second ring in the call: the number stays.
  view.OnLDEvent(2, 2, "13800138000");
  // Ring 2 is not a first ring, so the number it carries is shown rather than reset.
  EXPECT_EQ(view.TelNo(), "13800138000");
  view.OnLDEvent(10, 1, "13800138000|{G}");
  EXPECT_EQ(view.Lamp(), 3);
  EXPECT_EQ(view.Call().talkType, 1);
  view.OnLDEvent(7, 0, "");
  EXPECT_EQ(view.Lamp(), 4);
  EXPECT_FALSE(view.Call().inCall);
  EXPECT_EQ(view.TelNo(), "13800138000") << "hang-up in a call keeps the number";
  EXPECT_EQ(view.TeleInfo(), "广东-深圳-移动");
  // Six events give six log lines; the first ring's empty text leaves a trailing space.
  EXPECT_EQ(view.LogLines().size(), 6u);
  EXPECT_EQ(view.LogLines()[0], "<Evt:2> 振铃<1> ");
  EXPECT_EQ(view.LogLines()[5], "<Evt:7> 挂机");
}

TEST_F(DesktopCallViewTest, FirstRingLeavesTheDisplayEmptyTheSecondShowsItsNumber) {
  Run({{3, 0, "13800138000|3|移动"}});
  EXPECT_EQ(view.TelNo(), "13800138000");
  // The first ring wipes what event 3 had shown, including the record and inCall.
  Run({{2, 1, "13800138000"}});
  EXPECT_EQ(view.TelNo(), "");
  EXPECT_EQ(view.TeleInfo(), "");
  EXPECT_EQ(view.Call().number, "") << "the first ring resets the record";
  // ringCount was set to 1 and then cleared by the reset.
  EXPECT_EQ(view.Call().ringCount, 0);
  EXPECT_FALSE(view.Call().inCall);
  Run({{2, 2, "13800138000"}});
  EXPECT_EQ(view.TelNo(), "13800138000");
  EXPECT_EQ(view.Call().ringCount, 2);
}

TEST_F(DesktopCallViewTest, RecordResetKeepsCallTypeAndTalkType) {
  // After hang-up, the off-hook reset clears number, info and type, but callType 2 and talkType 2
  // from the outgoing call stay.
  Run({{3, 2, "075583451234|2|深圳"}, {10, 2, "075583451234|{G}"}, {7, 0, ""}, {5, 0, ""}});
  const TCallRecord& c = view.Call();
  EXPECT_EQ(c.callType, 2);
  EXPECT_EQ(c.talkType, 2);
  EXPECT_EQ(c.number, "");
  EXPECT_EQ(c.info, "");
  EXPECT_EQ(c.numberType, 0);
  EXPECT_FALSE(c.inCall);
}

TEST_F(DesktopCallViewTest, KeysBuildTheDialledNumberUntilTheCallIsSetUp) {
  Run({{5, 0, ""}});
  EXPECT_EQ(view.Lamp(), 2);
  // An empty key appends nothing, so six keys give five characters.
  for (const char* k : {"0", "7", "5", "5", "", "#"}) view.OnLDEvent(8, 0, k);
  EXPECT_EQ(view.TelNo(), "0755#");
  // Event 3 sets inCall and replaces the display with the set-up number, so key 9 is ignored.
  Run({{3, 2, "0755|2|深圳"}, {8, 0, "9"}});
  EXPECT_EQ(view.TelNo(), "0755") << "keys in a call do not change the display";
}

TEST_F(DesktopCallViewTest, HangUpWithoutACallEmptiesTheDisplay) {
  // A hang-up outside a call clears the dialled keys.
  Run({{5, 0, ""}, {8, 0, "1"}, {8, 0, "2"}, {7, 0, ""}});
  EXPECT_EQ(view.TelNo(), "");
  EXPECT_EQ(view.Lamp(), 4);
}

TEST_F(DesktopCallViewTest, DiallingStateEmptiesTheDisplayOnlyWhenItChanges) {
  Run({{3, 1, "801"}});
  EXPECT_EQ(view.TelNo(), "801");
  // Forcing state 2 empties the display even in a call, because SetLedState clears it on entering
  // 2.
  EXPECT_TRUE(view.SetLedState(2));
  EXPECT_EQ(view.TelNo(), "");
  Run({{8, 0, "5"}});  // in a call: nothing appended
  view.OnLDEvent(7, 0, "");
  // After the off-hook reset, key 3 is shown; asking for state 2 again is refused, so the display
  // keeps it.
  Run({{5, 0, ""}, {8, 0, "3"}});
  EXPECT_FALSE(view.SetLedState(2));
  EXPECT_EQ(view.TelNo(), "3");
}

TEST_F(DesktopCallViewTest, InternalCallSetUpWithoutSeparators) {
  // Internal call text without '|' is all number, with type 0 and no info.
  Run({{2, 1, ""}, {3, 1, "801"}});
  EXPECT_EQ(view.TelNo(), "801");
  EXPECT_EQ(view.TeleInfo(), "");
  EXPECT_EQ(view.Call().numberType, 0);
}

TEST_F(DesktopCallViewTest, CloudEntryWithoutProvince) {
  Run({{4, 0, R"({"City":"深圳","Corp":"移动"})"}});
  // A missing province leaves an empty first piece; an empty answer gives two bare dashes.
  EXPECT_EQ(view.TeleInfo(), "-深圳-移动");
  Run({{4, 0, ""}});  // the lookup failed
  EXPECT_EQ(view.TeleInfo(), "--");
}

TEST_F(DesktopCallViewTest, UnansweredCallsAreListedAndCounted) {
  Run({{2, 1, ""}, {3, 0, "13912345678|3|"}});
  // A missed call asks for no window action, ends inCall and keeps the number shown.
  auto o = view.OnLDEvent(9, 1, "13912345678");
  EXPECT_TRUE(o.actions.empty());
  EXPECT_EQ(view.Lamp(), 5);
  EXPECT_FALSE(view.Call().inCall);
  EXPECT_EQ(view.TelNo(), "13912345678");
  ASSERT_EQ(view.Unanswered().size(), 1u);
  EXPECT_EQ(view.Unanswered()[0], "09:05:07<1> 13912345678");
  EXPECT_EQ(view.UnansweredLabel(), "未接来电(1)");
  for (int i = 2; i <= 9; ++i) {
    clock.hms = "10:00:0" + std::to_string(i);
    // Nine more missed calls with distinct times bring the count to 9.
    view.OnLDEvent(9, i, "0755" + std::to_string(i));
  }
  EXPECT_EQ(view.UnansweredLabel(), "未接来电(9)");
  ASSERT_EQ(view.Unanswered().size(), 9u);
  EXPECT_EQ(view.Unanswered()[8], "10:00:09<9> 07559");
  // hms still holds 10:00:09 from the loop, and the empty number leaves a trailing space.
  view.OnLDEvent(9, 0, "");
  EXPECT_EQ(view.UnansweredLabel(), "未接来电(10)");
  EXPECT_EQ(view.Unanswered()[9], "10:00:09<0> ");
}

TEST_F(DesktopCallViewTest, ClockCountsTheTimeInTheCurrentLampState) {
  // 4000 ms have passed since construction, when state 0 was entered.
  clock.ms += 4000;
  EXPECT_EQ(ElapsedText(view.ElapsedMs()), "00:00:04");
  Run({{2, 1, ""}});
  EXPECT_EQ(view.ElapsedMs(), 0);
  clock.ms += 3000;
  // Ring 2 keeps lamp 1, so the state start stays and 3000 ms show.
  Run({{2, 2, "13800138000"}});  // still ringing: the clock goes on
  EXPECT_EQ(view.ElapsedMs(), 3000);
  EXPECT_FALSE(view.SetLedState(1));
  EXPECT_EQ(view.ElapsedMs(), 3000);
  Run({{10, 1, "13800138000|{G}"}});
  EXPECT_EQ(view.ElapsedMs(), 0);
  clock.ms += 65000;
  EXPECT_EQ(ElapsedText(view.ElapsedMs()), "00:01:05");
  // State 7 lies outside the table, so it is refused and the lamp stays 3.
  EXPECT_FALSE(view.SetLedState(7));
  EXPECT_EQ(view.Lamp(), 3);
}

TEST_F(DesktopCallViewTest, LoginResultIsHandedOnAndOtherEventsChangeNothing) {
  auto o = view.OnLDEvent(11, 1000, "{\"State\":1000}");
  EXPECT_EQ(o.actions, (Actions{A::LoginResult}));
  EXPECT_EQ(o.logLine, "<Evt:11> 用户:1000 登录成功:1000.");
  // Recording, logout and an unknown event are handled and logged, but ask for nothing.
  for (Ev e : {Ev{6, 0, "{G}|a.wav"}, Ev{12, 5, "1000"}, Ev{13, 9, "x"}}) {
    o = view.OnLDEvent(e.event, e.iParam, e.sParam);
    EXPECT_TRUE(o.handled);
    EXPECT_TRUE(o.actions.empty()) << e.event;
  }
  EXPECT_EQ(o.logLine, "<Evt:13> unknow-13");
  // None of these events touches the lamp or the display.
  EXPECT_EQ(view.Lamp(), 0);
  EXPECT_EQ(view.TelNo(), "");
}

TEST_F(DesktopCallViewTest, EventsAfterExitAreDropped) {
  Run({{2, 1, ""}});
  view.SetExiting();
  // Every event number from 1 to 13 after SetExiting gives handled false and no actions.
  for (int e = 1; e <= 13; ++e) {
    auto o = view.OnLDEvent(e, 1, "13800138000|3|x");
    EXPECT_FALSE(o.handled) << e;
    EXPECT_TRUE(o.actions.empty()) << e;
  }
  // Only the ring before SetExiting was logged; the lamp and display are as that ring left them.
  EXPECT_EQ(view.LogLines().size(), 1u);
  EXPECT_EQ(view.Lamp(), 1);
  EXPECT_EQ(view.TelNo(), "");
}

}  // namespace
}  // namespace lark::desktop
