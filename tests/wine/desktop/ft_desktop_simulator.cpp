// The phone simulator TfmDemo beside the main window with the real control
// embedded, in the test's own process: where it opens, what its buttons send
// to the control (seen in the main window's number display, lamp and log)
// and the ring counter, driven by a clock of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ui/window.h"
#include "common/win/encoding.h"
#include "control/core/ldevents.h"
#include "desktop/uContainer.h"
#include "desktop/uDemo.h"
#include "desktop/uMain.h"
#include "tests/wine/desktop/desktop_testing.h"
#include "tests/wine/host/testhost.h"

using desktoptest::LoginSession;
using lark::desktop::TfmContainer;
using lark::desktop::TfmDemo;
using namespace testhost;
using namespace desktoptest;

namespace act = lark::call::test;

namespace {

constexpr int64_t kT0 = 13'000'000'000'000;  // local time, far from the origin

// Each test gets a fresh main window with the control embedded and a simulator beside it whose
// clock is now_.
class SimulatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RegisterControl(), S_OK); }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ini_.emplace();
    // Written before main_ is created, so the main window starts with this setting.
    WriteIni("[Pellmark]\r\nShowLog=1\r\n");
    // Any UI error is collected. Tests expect errors_ empty, and TearDown removes the reporter.
    lark::ui::SetErrorReporter([this](std::string_view where, std::string_view what) {
      errors_.push_back(std::string(where) + ": " + std::string(what));
    });
    LoginSession().AgentID = "1001";
    main_ = std::make_unique<TfmContainer>(GetModuleHandleW(nullptr), LoginSession());
    ASSERT_TRUE(main_->Create());
    // The control must be embedded; the hang-up in TearDown and all event checks go through it.
    ASSERT_NE(main_->FormLarkdial1(), nullptr);
    demo_ = std::make_unique<TfmDemo>(GetModuleHandleW(nullptr), main_->form(), *main_, LoginSession());
    // The ring timer reads time only from now_, so the counter advances only when a test sets now_
    // and calls tmRingTimer.
    demo_->now = [this] { return now_; };
    main_->onSimulator = [this] { demo_->acDemoExecute(); };
  }
  void TearDown() override {
    if (main_ && main_->FormLarkdial1()) {
      lark::UniqueBstr empty("");
      // A hang-up test event with an empty string ends any call a test left up before the windows
      // are destroyed.
      main_->FormLarkdial1()->TestEvent(act::kHangUp, empty.get());
    }
    // Cleared before demo_ is destroyed, since the hook calls into demo_.
    main_->onSimulator = nullptr;
    demo_.reset();
    main_.reset();
    lark::ui::SetErrorReporter(nullptr);
    ini_.reset();
    OleUninitialize();
  }

  void Open() {
    main_->Command(TfmContainer::kCmdSimulator);
    ASSERT_NE(demo_->hwnd(), nullptr);
    // The 30 ms pump lets posted messages from the command, and from each press, reach both
    // windows before the checks.
    PumpFor(30);
  }
  void Press(const char* name) {
    demo_->form().Click(name);
    PumpFor(30);
  }
  std::string MainText(const char* name) { return main_->form().Text(name); }
  // The lamp's state is read from the hint of ledAgent.
  std::string Lamp() { return main_->form().Hint("ledAgent"); }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    std::istringstream in(MainText("Memo1"));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }
  int Rings() {
    int n = 0;
    // rfind with position 0 is a starts-with test: each log line beginning with the ring event
    // counts once.
    for (const std::string& l : Log()) n += l.rfind("<Evt:2> 振铃", 0) == 0;
    return n;
  }

  std::unique_ptr<TfmContainer> main_;
  std::unique_ptr<TfmDemo> demo_;
  int64_t now_ = kT0;
  std::vector<std::string> errors_;
  std::optional<SavedIni> ini_;
};

TEST_F(SimulatorTest, OpensRightOfTheMainWindowAndClosingOnlyHides) {
  SetWindowPos(main_->hwnd(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  main_->form().Show();
  Open();
  HWND h = demo_->hwnd();
  EXPECT_TRUE(IsWindowVisible(h));
  wchar_t title[32] = {};
  GetWindowTextW(h, title, 32);
  EXPECT_EQ(Utf8(title), "模拟");
  EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  const SIZE client = demo_->form().ClientSize();
  EXPECT_EQ(client.cx, 221);
  EXPECT_EQ(client.cy, 291);

  RECT m{}, mc{}, d{};
  GetWindowRect(main_->hwnd(), &m);
  GetClientRect(main_->hwnd(), &mc);
  GetWindowRect(h, &d);
  // The simulator opens top-aligned with the main window, 14 pixels right of the main window's
  // left plus client width. If that would pass the screen's right edge, it is placed so its right
  // edge sits 8 pixels inside.
  EXPECT_EQ(d.top, m.top);
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  int left = m.left + mc.right + 14;
  if (screen < left + (d.right - d.left)) left = screen - (d.right - d.left) - 8;
  EXPECT_EQ(d.left, left);

  // Near the right edge of the screen it is pulled back inside.
  SendMessageW(h, WM_CLOSE, 0, 0);
  PumpFor(30);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  // The main window at screen-100 forces the clamp, so the simulator's right edge must equal
  // screen-8.
  SetWindowPos(main_->hwnd(), nullptr, screen - 100, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Open();
  EXPECT_EQ(demo_->hwnd(), h) << "kept, not made again";
  GetWindowRect(h, &d);
  EXPECT_EQ(d.right, screen - 8);
  EXPECT_TRUE(IsWindowVisible(h));

  EXPECT_EQ(demo_->form().Text("lbTmRing"), "00");
  EXPECT_EQ(demo_->form().Text("lbStep2"), "2. 点 [ 响铃 ] 模拟该号码呼入。业务界面弹出，进行业务受理登记。");
  EXPECT_EQ(demo_->form().Text("lbOutHint"),
            "    首先点 [ 摘机 ]，然后点’号码键‘模拟拨号，最后点 [ 挂机 ] 模拟结束呼叫。");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The first ring happens at kT0, the initial value of now_.
TEST_F(SimulatorTest, RingTwiceThenCountUntilAnsweredAndHungUp) {
  Open();
  demo_->form().SetText("eTelNo", "13800138000");
  Press("btnRing");
  EXPECT_TRUE(IsWindowVisible(main_->hwnd())) << "a ring shows the hidden main window";
  EXPECT_EQ(Lamp(), "震铃");
  EXPECT_EQ(MainText("lbTelNo"), "13800138000");
  EXPECT_GE(Rings(), 1);
  EXPECT_TRUE(demo_->TimerOn());

  // The first tick rings again: the last repeat ring is still the origin.
  // (The window's own timer may have ticked already, at the same time.)
  now_ = kT0 + 100;
  demo_->tmRingTimer();
  PumpFor(30);
  EXPECT_EQ(Rings(), 2);
  // At 3400 ms after kT0 the counter shows whole seconds, 3. No new ring follows because the
  // repeat interval has not passed since the ring at 100.
  now_ = kT0 + 3400;
  demo_->tmRingTimer();
  PumpFor(30);
  EXPECT_EQ(demo_->form().Text("lbTmRing"), "3");
  EXPECT_EQ(Rings(), 2);

  // Answering stops the timer and resets the counter to "00".
  Press("btnAnswer");
  EXPECT_FALSE(demo_->TimerOn());
  EXPECT_EQ(demo_->form().Text("lbTmRing"), "00");
  EXPECT_EQ(Lamp(), "通话");
  const std::vector<std::string> log = Log();
  EXPECT_EQ(log.back().rfind("<Evt:10> 接听通话:13800138000|", 0), 0u) << log.back();

  Press("btnHangUp");
  EXPECT_EQ(Lamp(), "挂机");
  EXPECT_EQ(Log().back(), "<Evt:7> 挂机");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(SimulatorTest, RingingStopsAfterThirtySecondsAtThirty) {
  Open();
  Press("btnRing");
  EXPECT_EQ(MainText("lbTelNo"), "") << "an empty field sends an empty number";
  // The ticks are about 5.1 s apart up to the 30 s mark, where the counter stops at 30.
  for (int64_t at : {100, 5200, 10300, 15400, 20500, 25600, 30000}) {
    now_ = kT0 + at;
    demo_->tmRingTimer();
  }
  EXPECT_EQ(demo_->form().Text("lbTmRing"), "30");
  const int rings = Rings();
  // At 45 s the counter stays at 30 and no new ring is logged.
  now_ = kT0 + 45000;
  demo_->tmRingTimer();
  PumpFor(30);
  EXPECT_EQ(demo_->form().Text("lbTmRing"), "30");
  EXPECT_EQ(Rings(), rings);
  EXPECT_TRUE(demo_->TimerOn()) << "the timer stays on";
}

TEST_F(SimulatorTest, OutgoingPageDialsWithKeys) {
  Open();
  // The second tab shows the key pad.
  HWND tabs = demo_->form().Handle("pcDemo");
  RECT r{};
  // The second tab is selected with a synthetic click at the centre of its item rectangle, as a
  // user would.
  ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 1, LPARAM(&r)));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(tabs, WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(demo_->form().Visible("tsOutgoing"));
  EXPECT_FALSE(demo_->form().Visible("tsIncoming"));

  Press("btnOffHook");
  EXPECT_EQ(Lamp(), "拨号");
  for (const char* k : {"btnKey8", "btnKey0", "btnKey1", "btnKeyStar", "btnKeyHash"}) Press(k);
  // Only the first five characters are compared; on failure the last log line is shown.
  EXPECT_EQ(MainText("lbTelNo").substr(0, 5), "801*#") << Log().back();
  Press("btnOnHook");
  EXPECT_EQ(Lamp(), "挂机");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(SimulatorTest, HelpLinkOpensTheHelpPage) {
  std::vector<std::string> opened;
  demo_->openUrl = [&](const std::string& url) { opened.push_back(url); };
  // The URL is built from the given host and port; the test checks the exact result.
  demo_->helpUrl = lark::desktop::SimulatorHelpUrl("127.0.0.1", 18111);
  Open();
  Press("lbHelp");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "http://127.0.0.1:18111/Help/Simulator.aspx");
}

}  // namespace
