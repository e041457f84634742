// Functional tests of the control's two windows on the virtual display:
// the incoming call alert window and the line settings dialog, driven
// directly (no COM, no control object around them).
#include <gtest/gtest.h>

#include "tests/wine/host/testhost.h"
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "common/ui/skin.h"
#include "common/ui/timer.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/txtlog_win.h"
#include "control/uSysParam.h"
#include "control/uWarn.h"

namespace lark {
namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kLime = RGB(0, 255, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr double kSecond = 1.0 / 86400.0;

// Message pumping with deadlines comes from the shared test host.
void Pump(DWORD ms) { testhost::PumpFor(ms); }
using testhost::PumpUntil;

// Stays all zero when GetWindowRect fails, for example once the window is gone.
RECT WindowRectOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// Where the alert belongs: the work area's size less the window's.
POINT CornerFor(HWND h) {
  // Only the work area's width and height are used, not its origin. A 1024×738 work area and a
  // 240×170 window give (784, 568).
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const RECT r = WindowRectOf(h);
  return {(work.right - work.left) - (r.right - r.left), (work.bottom - work.top) - (r.bottom - r.top)};
}

// Exact pixel match: a window one pixel off the corner fails.
bool AtCorner(HWND h) {
  const POINT p = CornerFor(h);
  const RECT r = WindowRectOf(h);
  return r.left == p.x && r.top == p.y;
}

// The virtual screen spans every monitor and may start at negative coordinates. Any overlap
// counts, so a window that is only partly visible is still on screen.
bool OnAnyScreen(HWND h) {
  const RECT r = WindowRectOf(h);
  RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
  screen.right = screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  screen.bottom = screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  RECT both{};
  return IntersectRect(&both, &r, &screen) != FALSE;
}

// ---------------------------------------------------------------------------
// The alert window
// ---------------------------------------------------------------------------

class AlertWindow : public testing::Test {
 protected:
  // Every error the ui layer reports is collected, and TearDown fails the test if there is any.
  void SetUp() override {
    ui::SetErrorReporter([this](std::string_view where, std::string_view what) {
      errors_.push_back(std::string(where) + ": " + std::string(what));
    });
    warn_ = std::make_unique<TfmWarn>(GetModuleHandleW(nullptr), &skins_);
    ASSERT_TRUE(IsWindow(warn_->hwnd()));
    // Links are recorded here instead of going to the shell.
    warn_->openUrl = [this](const std::string& url) { opened_.push_back(url); };
  }
  void TearDown() override {
    // The window is destroyed before the reporter is removed, so errors raised while it closes are
    // still caught.
    warn_.reset();
    ui::SetErrorReporter(nullptr);
    // gtest streams the message only on failure, so front() is read only when the list has
    // entries.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  // A clock the test moves by hand.
  void UseFakeClock(double start) {
    clock_ = start;
    // From here the window reads the time only from clock_, which the test moves in kSecond steps.
    warn_->now = [this] { return clock_; };
  }
  std::string Label(const char* name) const { return warn_->LabelText(name); }
  bool TimerShows(const std::string& text) {
    // The timer label changes only when the window's timer ticks, so messages are pumped until it
    // matches or 2000 ms pass.
    return PumpUntil([&] { return Label("lbTimer") == text; }, 2000);
  }

  ui::SkinManager skins_;
  std::unique_ptr<TfmWarn> warn_;
  std::vector<std::string> opened_, errors_;
  double clock_ = 0;
};

TEST_F(AlertWindow, IsASmallTopmostToolWindowAtTheCornerUntilParked) {
  HWND h = warn_->hwnd();
  wchar_t title[64] = {};
  // 63 characters leave room for the terminator in the 64-wide buffer.
  GetWindowTextW(h, title, 63);
  EXPECT_STREQ(title, L"\u5C9A\u62D3\u7535\u8BDD\u52A9\u7406");  // 岚拓电话助理
  const SIZE client = warn_->form().ClientSize();
  EXPECT_EQ(client.cx, 233);
  EXPECT_EQ(client.cy, 136);
  const LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
  // A tool window without WS_EX_APPWINDOW gets no taskbar button.
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_FALSE(ex & WS_EX_APPWINDOW);
  EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & WS_SYSMENU);
  EXPECT_TRUE(warn_->AlertEnabled());

  // Created: shown at the corner, the call labels empty.
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(AtCorner(h));
  for (const char* l : {"lbState", "lbCallerID", "lbArea", "lbName"}) EXPECT_EQ(Label(l), "") << l;
  EXPECT_EQ(Label("lbTimer"), "00:00:00");

  // Parked: still shown, out of sight, same height.
  const RECT before = WindowRectOf(h);
  // Parking moves the window left to x = -1000 and keeps it visible and its top unchanged.
  warn_->MoveOffScreen();
  const RECT after = WindowRectOf(h);
  EXPECT_EQ(after.left, -1000);
  EXPECT_EQ(after.top, before.top);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_FALSE(OnAnyScreen(h));
}

// While updates are held an operation changes nothing on screen; the last
// release puts it all there at once. The control holds them while a
// notification is handled, so the host hears of the call first.
TEST_F(AlertWindow, HeldUpdatesWaitForTheRelease) {
  HWND h = warn_->hwnd();
  warn_->MoveOffScreen();
  // Holds nest: two holds need two releases before anything reaches the screen.
  warn_->HoldUpdates();
  warn_->HoldUpdates();
  warn_->ShowIncoming("13800138000");
  // Label gives the text noted for the window; form().Text gives what the control shows now.
  EXPECT_EQ(Label("lbCallerID"), "13800138000") << "what the window is to show";
  EXPECT_EQ(warn_->form().Text("lbCallerID"), "") << "what it shows";
  EXPECT_EQ(WindowRectOf(h).left, -1000);
  warn_->ReleaseUpdates();
  EXPECT_EQ(WindowRectOf(h).left, -1000) << "an inner release keeps holding";
  warn_->ReleaseUpdates();
  EXPECT_EQ(warn_->form().Text("lbCallerID"), "13800138000");
  EXPECT_TRUE(AtCorner(h));

  // Parking while held puts what was noted on screen first, then parks.
  warn_->HoldUpdates();
  // The noted ring count reaches the screen when the window is parked, before the park itself.
  warn_->ShowRingCount(2);
  warn_->MoveOffScreen();
  EXPECT_EQ(warn_->form().Text("lbState"), "振铃2");
  EXPECT_EQ(WindowRectOf(h).left, -1000);
  warn_->ReleaseUpdates();
  EXPECT_EQ(WindowRectOf(h).left, -1000) << "parking came last";
}

// Counts the messages a window receives, by kind.
struct MessageCounter {
  // Counts text changes and position changes before passing every message on unchanged.
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<MessageCounter*>(data);
    if (msg == WM_SETTEXT) ++self->setText;
    if (msg == WM_WINDOWPOSCHANGING) ++self->moves;
    return DefSubclassProc(h, msg, wp, lp);
  }
  // The object's address is the subclass's reference data, so it must stay in place until the
  // destructor removes the subclass.
  explicit MessageCounter(HWND h) : hwnd(h) { SetWindowSubclass(h, &Proc, 0x4D43, reinterpret_cast<DWORD_PTR>(this)); }
  ~MessageCounter() { RemoveWindowSubclass(hwnd, &Proc, 0x4D43); }
  HWND hwnd;
  int setText = 0, moves = 0;
};

TEST_F(AlertWindow, AnUpdateThatChangesNothingOnScreenMakesNoWindowCall) {
  warn_->ShowRingCount(3);
  ASSERT_TRUE(AtCorner(warn_->hwnd()));
  // Counts messages to the state label child and, on the next line, to the top-level window.
  MessageCounter state(warn_->form().Handle("lbState"));
  MessageCounter window(warn_->hwnd());
  // Same count and already at the corner: no text is set and no move is made.
  warn_->ShowRingCount(3);  // the same ring count again, already at the corner
  EXPECT_EQ(state.setText, 0);
  EXPECT_EQ(window.moves, 0);
  // A new count sets the label once. The window is already at the corner, so it does not move.
  warn_->ShowRingCount(4);
  EXPECT_EQ(state.setText, 1);
  EXPECT_EQ(window.moves, 0);
}

TEST_F(AlertWindow, LabelsKeepTheirFixedColoursUnderEverySkin) {
  for (const ui::SkinDef& s : ui::SkinManager::Skins()) {
    // Every skin is tried in turn; the label colours and the window background stay the same.
    ASSERT_TRUE(skins_.SetSkin(s.name));
    ui::Form& f = warn_->form();
    EXPECT_EQ(f.TextColorOf("lbCallerID"), kRed) << s.name;
    EXPECT_EQ(f.TextColorOf("lbArea"), kNavy) << s.name;
    EXPECT_EQ(f.TextColorOf("lbState"), kNavy) << s.name;
    EXPECT_EQ(f.TextColorOf("lbName"), kNavy) << s.name;
    EXPECT_EQ(f.TextColorOf("lbCompany"), kGrey) << s.name;
    EXPECT_EQ(f.TextColorOf("lbWeb"), kBlue) << s.name;
    EXPECT_EQ(f.TextColorOf("lbTimer"), kLime) << s.name;
    EXPECT_EQ(f.BackColorOf("lbTimer"), kBlack) << s.name;
    // The form background follows the system window colour under every skin.
    EXPECT_EQ(f.FormBackColor(), GetSysColor(COLOR_WINDOW)) << s.name;
  }
}

TEST_F(AlertWindow, EachOperationSetsItsLabelsAndComesToTheCorner) {
  call::TCallerInfoText info{"075583451234", "广东深圳", "张三", "深圳岚拓科技有限公司",
                             "岚拓", "crm.example.cn/c?id=7", "查看客户", "VIP 客户"};
  // callerId nullptr skips that check; sliding is whether the operation starts the slide away.
  struct Step {
    const char* what;
    std::function<void(TfmWarn&)> op;
    const char* state;
    const char* callerId;  // nullptr: not checked
    bool sliding;
  };
  const Step steps[] = {
      {"first ring", [](TfmWarn& w) { w.ShowRinging(""); }, "振铃", "", false},
      {"fourth ring", [](TfmWarn& w) { w.ShowRingCount(4); }, "振铃4", "", false},
      {"number", [](TfmWarn& w) { w.ShowIncoming("13800138000"); }, "来电", "13800138000", false},
      {"caller info", [&](TfmWarn& w) { w.ShowCallerInfo(info); }, "来电", "075583451234", false},
      {"answered", [](TfmWarn& w) { w.ShowAnswered(); }, "接听", "075583451234", false},
      {"hung up", [](TfmWarn& w) { w.ShowHungUp(); }, "挂机", "075583451234", true},
      {"ring again", [](TfmWarn& w) { w.ShowRinging("13800138000"); }, "振铃", nullptr, false},
      {"missed", [](TfmWarn& w) { w.ShowMissed(); }, "未接", nullptr, true},
      {"outgoing", [](TfmWarn& w) { w.ShowOutgoing("01088886666"); }, "呼出", "01088886666", false},
  };
  for (const Step& s : steps) {
    // Parked before each operation, so AtCorner proves the operation itself brought the window
    // back.
    warn_->MoveOffScreen();
    s.op(*warn_);
    EXPECT_EQ(Label("lbState"), s.state) << s.what;
    if (s.callerId) {
      EXPECT_EQ(Label("lbCallerID"), s.callerId) << s.what;
    }
    EXPECT_TRUE(AtCorner(warn_->hwnd())) << s.what;
    EXPECT_TRUE(IsWindowVisible(warn_->hwnd())) << s.what;
    EXPECT_EQ(warn_->Sliding(), s.sliding) << s.what;

    if (std::string(s.what) == "number") {
      EXPECT_EQ(Label("lbArea"), "");
      EXPECT_EQ(Label("lbName"), "");
    }
    if (std::string(s.what) == "caller info") {
      EXPECT_EQ(Label("lbArea"), "广东深圳");
      EXPECT_EQ(Label("lbName"), "张三");
      // The company label holds the company, a CRLF and the last field of the caller info; the
      // link label takes the second-to-last field.
      EXPECT_EQ(Label("lbCompany"), "深圳岚拓科技有限公司\r\nVIP 客户");
      EXPECT_EQ(Label("lbWeb"), "查看客户");
      EXPECT_EQ(warn_->LinkAddress(), "crm.example.cn/c?id=7");
    }
    // An outgoing call clears the company but leaves the name.
    if (std::string(s.what) == "outgoing") {
      EXPECT_EQ(Label("lbCompany"), "");
      EXPECT_EQ(Label("lbName"), "张三");  // not touched
    }
  }

  // An empty note still leaves the line break after the company.
  info.note.clear();
  warn_->ShowCallerInfo(info);
  EXPECT_EQ(Label("lbCompany"), "深圳岚拓科技有限公司\r\n");
  EXPECT_EQ(Label("lbState"), "呼出");  // the state word is not caller information
}

TEST_F(AlertWindow, TimerCountsFromTheLastRestart) {
  // A day at noon plus 1:02:03. Before any restart the count runs from the
  // date-time origin: the time of day shows.
  const double noon = 45000.5;
  UseFakeClock(noon + 3723 * kSecond);
  // No restart yet, so the count runs from day zero. 45000.5 days plus 3723 s gives 12:00:00 +
  // 1:02:03 = 13:02:03.
  EXPECT_TRUE(TimerShows("13:02:03"));

  struct Step {
    const char* what;
    std::function<void(TfmWarn&)> op;
    double advance;  // seconds after the operation
    const char* shows;
  };
  const Step steps[] = {
      {"first ring restarts", [](TfmWarn& w) { w.ShowRinging(""); }, 5, "00:00:05"},
      {"ring count keeps counting", [](TfmWarn& w) { w.ShowRingCount(4); }, 60, "00:01:05"},
      {"ring with a known number keeps counting",
       [](TfmWarn& w) { w.ShowRinging("13800138000"); }, 1, "00:01:06"},
      {"number keeps counting", [](TfmWarn& w) { w.ShowIncoming("13800138000"); }, 1, "00:01:07"},
      {"answer restarts", [](TfmWarn& w) { w.ShowAnswered(); }, 3599, "00:59:59"},
      {"hang-up restarts", [](TfmWarn& w) { w.ShowHungUp(); }, 2, "00:00:02"},
      {"missed keeps counting", [](TfmWarn& w) { w.ShowMissed(); }, 1, "00:00:03"},
      {"outgoing restarts", [](TfmWarn& w) { w.ShowOutgoing("114"); }, 7200, "02:00:00"},
  };
  for (const Step& s : steps) {
    s.op(*warn_);
    // The clock moves after the operation, so a restart fixes the start at the old time. Answer at
    // T and advance 3599 s: 00:59:59.
    clock_ += s.advance * kSecond;
    EXPECT_TRUE(TimerShows(s.shows)) << s.what << ": " << Label("lbTimer");
  }
}

TEST(AlertTimerText, ReadsTheElapsedTimeAsATimeOfDay) {
  struct Case {
    double days;
    const char* text;
  };
  // Whole days drop out and the remainder is read as a time of day. A negative span shows its
  // size, and 1 − 0.0004 s rounds to a full day and so to 00:00:00. Seconds are cut, not rounded:
  // 59.4 s shows 00:00:59 and 0.999 s shows 00:00:00.
  const Case cases[] = {
      {0, "00:00:00"},
      {59.4 * kSecond, "00:00:59"},
      {3600 * kSecond, "01:00:00"},
      {1 + 1 * kSecond, "00:00:01"},        // whole days drop out
      {25.0 / 24.0, "01:00:00"},
      {-61 * kSecond, "00:01:01"},          // a clock set back shows the distance
      {1.0 - 0.0004 / 86400.0, "00:00:00"},  // rounded to the millisecond first
      {0.999 * kSecond, "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TfmWarn::FormatElapsed(c.days), c.text) << c.days;
}

TEST_F(AlertWindow, DisabledAlertUpdatesLabelsButNeverComesOnScreen) {
  HWND h = warn_->hwnd();
  warn_->ShowRinging("");
  ASSERT_TRUE(AtCorner(h));
  // Disabling while on screen parks at once.
  warn_->SetAlertEnabled(false);
  EXPECT_EQ(WindowRectOf(h).left, -1000);

  call::TCallerInfoText info{"13800138000", "广东深圳", "李四", "岚拓", "", "", "", ""};
  warn_->ShowRinging("");
  warn_->ShowRingCount(2);
  warn_->ShowIncoming("13800138000");
  warn_->ShowCallerInfo(info);
  warn_->ShowAnswered();
  // With the alert off, every operation still sets its labels.
  EXPECT_EQ(Label("lbState"), "接听");
  EXPECT_EQ(Label("lbName"), "李四");
  warn_->ShowHungUp();
  EXPECT_EQ(Label("lbState"), "挂机");
  warn_->ShowOutgoing("114");
  warn_->ShowMissed();
  EXPECT_EQ(Label("lbCallerID"), "114");
  EXPECT_EQ(WindowRectOf(h).left, -1000);
  EXPECT_FALSE(OnAnyScreen(h));
  // The window's timer keeps ticking but moves nothing into sight.
  Pump(250);  // ticks meanwhile move nothing into sight
  EXPECT_FALSE(OnAnyScreen(h));

  // Enabled again: still parked until the next operation.
  warn_->SetAlertEnabled(true);
  EXPECT_FALSE(OnAnyScreen(h));
  warn_->ShowRinging("");
  EXPECT_TRUE(AtCorner(h));
}

TEST_F(AlertWindow, SlidesDownThreePixelsATickFromThreeSecondsAfterTheHangUp) {
  HWND h = warn_->hwnd();
  warn_->ShowRinging("");
  warn_->ShowHungUp();
  ASSERT_TRUE(warn_->Sliding());
  const RECT start = WindowRectOf(h);
  // 2600 ms is below the three-second wait, so the top must not have moved yet.
  Pump(2600);
  EXPECT_EQ(WindowRectOf(h).top, start.top) << "moved before three seconds";

  // Every change seen is one tick's step; the left edge stays.
  std::vector<LONG> tops{start.top};
  // Each distinct top is noted until four have been seen, which is three slide steps, within 2500
  // ms.
  ASSERT_TRUE(PumpUntil(
      [&] {
        const LONG t = WindowRectOf(h).top;
        if (t != tops.back()) tops.push_back(t);
        return tops.size() >= 4;
      },
      2500));
  // Every step is 3 pixels: for example, tops 570, 573, 576, 579.
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_EQ(tops[i] - tops[i - 1], 3) << i;
  EXPECT_EQ(WindowRectOf(h).left, start.left);
  EXPECT_TRUE(IsWindowVisible(h));

  // The next call brings it back and stops the slide.
  warn_->ShowRinging("");
  EXPECT_FALSE(warn_->Sliding());
  EXPECT_TRUE(AtCorner(h));
  Pump(300);
  EXPECT_TRUE(AtCorner(h));
}

TEST_F(AlertWindow, SlideStopsOnceTheWindowHasLeftTheScreen) {
  // A fake clock, so the three-second wait passes only when clock_ is moved.
  UseFakeClock(45000.0);
  HWND h = warn_->hwnd();
  const int bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // Four pixels above the bottom of the virtual screen, so one step still leaves a pixel in sight.
  SetWindowPos(h, nullptr, 100, bottom - 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  warn_->StartSlideAway();
  // 3.1 s is past the three-second wait, so the next ticks slide the window.
  clock_ += 3.1 * kSecond;
  ASSERT_TRUE(PumpUntil([&] { return !warn_->Sliding(); }, 3000));
  // The slide stops as soon as the window has left the screen, and later ticks do not move it.
  EXPECT_EQ(WindowRectOf(h).top, bottom + 2);  // two steps: -4 -> -1 -> +2
  Pump(250);
  EXPECT_EQ(WindowRectOf(h).top, bottom + 2);
}

TEST_F(AlertWindow, LinkIsRedUnderThePointerAndOpensItsAddress) {
  ui::Form& f = warn_->form();
  HWND link = f.Handle("lbWeb");
  HWND form = warn_->hwnd();
  warn_->ShowCallerInfo({"13800138000", "", "", "", "", "www.example.cn/客户?id=9", "客户主页", ""});
  EXPECT_EQ(f.TextColorOf("lbWeb"), kBlue);

  // Moving over the link turns it red; moving over the rest of the window or leaving the link
  // turns it blue.
  SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(f.TextColorOf("lbWeb"), kRed);
  SendMessageW(form, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));  // the rest of the window
  EXPECT_EQ(f.TextColorOf("lbWeb"), kBlue);
  SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(4, 3));  // moving on it again
  EXPECT_EQ(f.TextColorOf("lbWeb"), kRed);
  SendMessageW(link, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(f.TextColorOf("lbWeb"), kBlue);

  // A click: blue, and the address with its scheme goes to the shell.
  SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(f.TextColorOf("lbWeb"), kBlue);
  SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 3));
  EXPECT_EQ(f.TextColorOf("lbWeb"), kRed);
  // Showing at the corner sets the link back to blue even while the pointer is on it.
  warn_->ShowAtCorner();  // the corner resets the colour
  EXPECT_EQ(f.TextColorOf("lbWeb"), kBlue);

  warn_->ShowCallerInfo({"13800138000", "", "", "", "", "", "", ""});
  // The click with an empty address still sends the scheme alone, which gives the second entry.
  f.Click("lbWeb");
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], "http://www.example.cn/客户?id=9");
  EXPECT_EQ(opened_[1], "http://");
}

TEST_F(AlertWindow, ClosingHidesUntilTheControlGoesThenDestroys) {
  HWND h = warn_->hwnd();
  int gone = 0;
  warn_->onWindowGone = [&] { ++gone; };
  warn_->ShowRinging("");
  // While the window is not closing, WM_CLOSE only hides it.
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  // The next operation shows it again.
  warn_->ShowIncoming("13800138000");
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(AtCorner(h));

  warn_->SetClosing(true);
  // Once closing is set, WM_CLOSE destroys the window, clears hwnd() and calls onWindowGone once.
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(warn_->hwnd(), nullptr);
  EXPECT_EQ(gone, 1);
  // A late call on a window that is gone changes nothing and does not fail.
  warn_->ShowRinging("");
  warn_->ShowCallerInfo({"1", "2", "3", "4", "5", "6", "7", "8"});
  warn_->SetAlertEnabled(false);
  // With no window left, each call above returns without effect and the labels read empty.
  warn_->MoveOffScreen();
  EXPECT_EQ(warn_->LabelText("lbState"), "");
}

// ---------------------------------------------------------------------------
// The line settings dialog
// ---------------------------------------------------------------------------

struct FakeHost : ISysParamHost {
  // What LineSettings hands to the dialog; each save overwrites it.
  TLineSettings settings;
  bool debug = false;
  // nullptr stands for a host with no dial rules loaded.
  const dial::TTelRule* rules = nullptr;
  // Every SetLineSettings call, in order, so a test can see how many times and in what order a
  // save published.
  std::vector<TLineSettings> published;

  TLineSettings LineSettings() const override { return settings; }
  void SetLineSettings(const TLineSettings& s) override {
    settings = s;
    published.push_back(s);
  }
  bool ShowDebugDialRule() const override { return debug; }
  const dial::TTelRule* DialRule() const override { return rules; }
};

class SettingsDialog : public testing::Test {
 protected:
  void SetUp() override {
    ui::SetErrorReporter([this](std::string_view where, std::string_view what) {
      errors_.push_back(std::string(where) + ": " + std::string(what));
    });
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // A Chinese folder: the path reaches the profile service in GBK.
    dir_ = std::wstring(tmp) + L"ft_ctlwindows_" + std::to_wstring(GetCurrentProcessId()) + L"_设置";
    CreateDirectoryW(dir_.c_str(), nullptr);
    ini_ = dir_ + L"\\Larkdial.ini";

    // Each entry gives the area code, the subscriber length, the province and the city, as the
    // test bench and save checks below show.
    rules_.AreaCodes = {{"0755", 8, "广东", "深圳"}, {"0931", 7, "甘肃", "兰州"}, {"010", 8, "北京", "北京"}};
    rules_.UpdateMaxLengths();

    host_.settings.Host = "cloud.example.cn";
    host_.settings.Port = 8081;
    host_.settings.LocalInfo = {"0755", "广东", "深圳", 8};
    host_.rules = &rules_;

    dlg_ = std::make_unique<TfmSysParam>(GetModuleHandleW(nullptr), &skins_);
    ASSERT_TRUE(IsWindow(dlg_->hwnd()));
    dlg_->Bind(&host_);
    dlg_->iniPath = lark::WideToUtf8(ini_);
    dlg_->showError = [this](const std::string& m) { shown_.push_back(m); };
    // The test-bench record is shared across dialogs, so it is reset before each test.
    TfmSysParam::TestBenchAttr() = dial::TTelAttr{};
    SetDetailLog(false);
  }
  void TearDown() override {
    dlg_.reset();
    // Clearing attributes first lets DeleteFileW remove a file a test left read-only. The folder
    // is removed only if it is empty.
    SetFileAttributesW(ini_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(ini_.c_str());
    RemoveDirectoryW(dir_.c_str());
    SetDetailLog(false);
    ui::SetErrorReporter(nullptr);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  ui::Form& F() { return dlg_->form(); }
  std::string Ini(const char* key) {
    // "<missing>" tells an absent key apart from a key with an empty value.
    return ReadIniString(lark::WideToUtf8(ini_), "OstrevoCloud", key, "<missing>");
  }
  // Keys in the order they stand in the file: a new key is appended, so a
  // fresh file shows the order of the writes.
  std::vector<std::string> KeysInFile() {
    std::vector<std::string> keys;
    HANDLE f = CreateFileW(ini_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // No file yet gives an empty list.
    if (f == INVALID_HANDLE_VALUE) return keys;
    // Reads at most 64 KiB. A CR at a line end comes after the '=', so keys are unaffected.
    std::string text(65536, '\0');
    DWORD got = 0;
    ReadFile(f, &text[0], DWORD(text.size()), &got, nullptr);
    CloseHandle(f);
    text.resize(got);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      const size_t eq = line.find('=');
      // Lines without '=', such as the section header, are skipped.
      if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    return keys;
  }
  // Asserts that the control exists and took the text.
  void Type(const char* control, const char* text) { ASSERT_TRUE(F().SetText(control, text)); }

  ui::SkinManager skins_;
  dial::TTelRule rules_;
  FakeHost host_;
  std::unique_ptr<TfmSysParam> dlg_;
  std::wstring dir_, ini_;
  std::vector<std::string> shown_, errors_;
};

TEST_F(SettingsDialog, OpensWithTheControlsInMemoryValues) {
  wchar_t title[64] = {};
  GetWindowTextW(dlg_->hwnd(), title, 63);
  EXPECT_STREQ(title, L"\u5C9A\u62D3\u4E91-\u7EBF\u8DEF\u8BBE\u7F6E");  // 岚拓云-线路设置
  EXPECT_EQ(F().ClientSize().cx, 395);
  EXPECT_EQ(F().ClientSize().cy, 253);
  // The button text starts with a space.
  EXPECT_EQ(F().Text("sButton1"), " 拨号判断");
  EXPECT_EQ(F().ItemCount("sCombPrefix"), 10);
  EXPECT_EQ(F().ItemCount("sCombCIDPrefix"), 11);
  // The first caller-ID prefix item is a single space.
  EXPECT_EQ(F().Item("sCombCIDPrefix", 0), " ");

  struct Case {
    TLineSettings s;
    bool log, debug;
  };
  const Case cases[] = {
      {{"10.0.0.8", 9090, {"0931", "", "", 7}, 1, "9", "8", 3}, true, true},
      {{"cloud.example.cn", 8081, {"", "", "", 8}, 0, "", "", 0}, false, false},
  };
  for (const Case& c : cases) {
    host_.settings = c.s;
    host_.debug = c.debug;
    SetDetailLog(c.log);
    // Fill must overwrite unsaved edits with the host's values.
    F().SetText("sEserviceHost", "unsaved edit");
    dlg_->Fill();
    EXPECT_EQ(F().Text("sEserviceHost"), c.s.Host);
    EXPECT_EQ(F().Text("sEservicePort"), std::to_string(c.s.Port));
    EXPECT_EQ(F().Text("sEMyCityCode"), c.s.LocalInfo.AreaCode);
    EXPECT_EQ(F().Text("sELocTelLength"), std::to_string(c.s.LocalInfo.TelLength));
    EXPECT_EQ(F().Checked("sRBDirLine"), c.s.LineType == 0);
    EXPECT_EQ(F().Checked("sRBExtLine"), c.s.LineType != 0);
    EXPECT_EQ(F().Text("sCombPrefix"), c.s.PrefixDTMF);
    EXPECT_EQ(F().Text("sCombCIDPrefix"), c.s.PrefixCID);
    EXPECT_EQ(F().Text("sEExtLength"), std::to_string(c.s.ExtNoLen));
    EXPECT_EQ(F().Checked("cbEnableLog"), c.log);
    EXPECT_EQ(F().Visible("cbDebug"), c.debug);
  }
  EXPECT_TRUE(host_.published.empty());  // opening saves nothing
}

TEST_F(SettingsDialog, DirectLineDisablesTheExtensionFields) {
  dlg_->Fill();
  const char* fields[] = {"sEExtLength", "sCombPrefix", "sCombCIDPrefix"};
  for (const char* f : fields) EXPECT_TRUE(F().Enabled(f)) << f;
  F().Click("sRBDirLine");
  // A direct line disables the extension fields but keeps the server fields enabled.
  for (const char* f : fields) EXPECT_FALSE(F().Enabled(f)) << f;
  EXPECT_TRUE(F().Enabled("sEservicePort"));
  F().Click("sRBExtLine");
  for (const char* f : fields) EXPECT_TRUE(F().Enabled(f)) << f;
}

TEST_F(SettingsDialog, SaveWritesEveryKeyInOrderAndUpdatesTheControl) {
  dlg_->Fill();
  Type("sEserviceHost", "api.example.cn");
  Type("sEservicePort", "9090");
  Type("sEMyCityCode", "0931");
  Type("sELocTelLength", "7");
  F().Click("sRBExtLine");
  // Surrounding spaces are trimmed on save, so " 9 " is stored as "9".
  Type("sCombPrefix", " 9 ");
  Type("sCombCIDPrefix", "8");
  Type("sEExtLength", "4");
  F().Click("btnSaveIni");

  EXPECT_TRUE(shown_.empty());
  // SetUp made no file, so the order of the keys is the order of the writes.
  EXPECT_EQ(KeysInFile(), (std::vector<std::string>{"Host", "Port", "AreaCode", "LocalTelLength",
                                                    "PrefixDTMF", "LineType", "PrefixCID",
                                                    "ExtNoLen"}));
  EXPECT_EQ(Ini("Host"), "api.example.cn");
  EXPECT_EQ(Ini("Port"), "9090");
  EXPECT_EQ(Ini("AreaCode"), "0931");
  EXPECT_EQ(Ini("LocalTelLength"), "7");
  EXPECT_EQ(Ini("PrefixDTMF"), "9");
  EXPECT_EQ(Ini("LineType"), "1");
  EXPECT_EQ(Ini("PrefixCID"), "8");
  EXPECT_EQ(Ini("ExtNoLen"), "4");

  const TLineSettings& s = host_.settings;
  EXPECT_EQ(s.Host, "api.example.cn");
  EXPECT_EQ(s.Port, 9090);
  EXPECT_EQ(s.LocalInfo.AreaCode, "0931");
  EXPECT_EQ(s.LocalInfo.TelLength, 7);
  // Province and city follow the new area code.
  EXPECT_EQ(s.LocalInfo.Province, "甘肃");
  EXPECT_EQ(s.LocalInfo.City, "兰州");
  EXPECT_EQ(s.LineType, 1);
  EXPECT_EQ(s.PrefixDTMF, "9");
  EXPECT_EQ(s.PrefixCID, "8");
  EXPECT_EQ(s.ExtNoLen, 4);
  // Province and city change with the local length, not with the area code.
  ASSERT_GE(host_.published.size(), 4u);
  EXPECT_EQ(host_.published[2].LocalInfo.AreaCode, "0931");
  EXPECT_EQ(host_.published[2].LocalInfo.City, "深圳");
  EXPECT_TRUE(IsWindowEnabled(dlg_->hwnd()));  // the dialog stays open
}

TEST_F(SettingsDialog, SaveSkipsOrStopsOnBadEntries) {
  struct Case {
    const char* what;
    const char* port;
    const char* length;
    bool extension;
    const char* prefix;
    const char* extLen;
    bool rules;
    std::vector<std::string> keys;  // in the file afterwards
    const char* error;              // nullptr: none shown
  };
  const std::vector<std::string> all{"Host", "Port", "AreaCode", "LocalTelLength",
                                     "PrefixDTMF", "LineType", "PrefixCID", "ExtNoLen"};
  const Case cases[] = {
      {"port with a letter", "80a", "8", true, "9", "3", true,
       {"Host", "AreaCode", "LocalTelLength", "PrefixDTMF", "LineType", "PrefixCID", "ExtNoLen"},
       nullptr},
      {"extension length not a number", "8081", "8", true, "9", "三", true,
       {"Host", "Port", "AreaCode", "LocalTelLength", "PrefixDTMF", "LineType", "PrefixCID"},
       nullptr},
      {"local length not a number", "8081", "8x", true, "9", "3", true,
       {"Host", "Port", "AreaCode"}, "'8x' is not a valid integer value"},
      {"empty local length", "8081", "", true, "9", "3", true, {"Host", "Port", "AreaCode"},
       "'' is not a valid integer value"},
      {"extension without an outside digit", "8081", "8", true, "  ", "3", true, all, nullptr},
      {"no dial rules loaded", "0x1F90", "8", false, "9", "3", false, all, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deleted each time so the key list shows only this save's writes.
    DeleteFileW(ini_.c_str());
    shown_.clear();
    host_.published.clear();
    // Known old values, so a stopped save can be seen leaving the later fields untouched.
    host_.settings = {"old.example.cn", 8081, {"0755", "广东", "深圳", 8}, 0, "", "", 0};
    host_.rules = c.rules ? &rules_ : nullptr;
    dlg_->Fill();
    Type("sEserviceHost", "new.example.cn");
    Type("sEservicePort", c.port);
    Type("sEMyCityCode", "010");
    Type("sELocTelLength", c.length);
    F().Click(c.extension ? "sRBExtLine" : "sRBDirLine");
    Type("sCombPrefix", c.prefix);
    Type("sCombCIDPrefix", "9");
    Type("sEExtLength", c.extLen);
    dlg_->Save();

    EXPECT_EQ(KeysInFile(), c.keys);
    if (c.error) {
      ASSERT_EQ(shown_.size(), 1u);
      EXPECT_EQ(shown_[0], c.error);
    } else {
      EXPECT_TRUE(shown_.empty()) << shown_.front();
    }
    const TLineSettings& s = host_.settings;
    EXPECT_EQ(s.Host, "new.example.cn");
    EXPECT_EQ(s.LocalInfo.AreaCode, "010");
    const std::string what = c.what;
    if (what == "port with a letter") {
      // The skipped port keeps its old value in memory, while the extension length is saved.
      EXPECT_EQ(s.Port, 8081);
      EXPECT_EQ(s.ExtNoLen, 3);
    }
    if (what == "extension length not a number") {
      // A bad extension length is stored as 0 in memory, even though its key is skipped in the
      // file.
      EXPECT_EQ(s.ExtNoLen, 0);
    }
    if (c.error) {
      // Stopped: the later values kept in memory as they were.
      EXPECT_EQ(s.LocalInfo.TelLength, 8);
      EXPECT_EQ(s.LocalInfo.City, "深圳");
      EXPECT_EQ(s.LineType, 0);
      EXPECT_EQ(s.PrefixCID, "");
      EXPECT_EQ(Ini("LineType"), "<missing>");
    }
    // An extension line with only spaces for the outside digit is saved as a direct line with an
    // empty prefix. The city still follows 010 through the rules.
    if (what == "extension without an outside digit") {
      EXPECT_EQ(s.LineType, 0);
      EXPECT_EQ(Ini("LineType"), "0");
      EXPECT_EQ(Ini("PrefixDTMF"), "");
      EXPECT_EQ(Ini("PrefixCID"), "9");  // saved on either line type
      EXPECT_EQ(s.LocalInfo.City, "北京");
    }
    if (what == "no dial rules loaded") {
      // Port text "0x1F90" is read as hexadecimal: 0x1F90 = 8080. With no rules, province and city
      // keep their old values.
      EXPECT_EQ(s.Port, 8080);
      EXPECT_EQ(Ini("Port"), "8080");
      EXPECT_EQ(Ini("LineType"), "0");  // direct line, prefix still saved
      EXPECT_EQ(Ini("PrefixDTMF"), "9");
      EXPECT_EQ(s.LocalInfo.Province, "广东");
      EXPECT_EQ(s.LocalInfo.City, "深圳");
    }
  }
}

TEST_F(SettingsDialog, AWriteTheSystemRefusesStopsTheSaveAndNamesTheFile) {
  // A folder that does not exist: the profile service cannot create the
  // file. (Wine, unlike Windows, also writes a read-only file, so that
  // kind of refusal cannot be shown here.)
  dlg_->iniPath = lark::WideToUtf8(dir_ + L"\\没有的目录\\Larkdial.ini");
  // The folder in iniPath does not exist, so the first profile write fails.
  dlg_->Fill();
  Type("sEserviceHost", "new.example.cn");
  F().Click("btnSaveIni");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find("没有的目录\\Larkdial.ini"), std::string::npos) << shown_[0];
  // The host value was published before the refused write, and the save stopped there, so Port
  // keeps 8081.
  ASSERT_EQ(host_.published.size(), 1u);  // the host only; nothing after it
  EXPECT_EQ(host_.published[0].Host, "new.example.cn");
  EXPECT_EQ(host_.settings.Port, 8081);

  // The log switch reports a refused write the same way; the switch itself
  // still follows the box.
  shown_.clear();
  // The log flag follows the box even though writing EnableLog fails; the failure is shown with
  // the file's name.
  F().Click("cbEnableLog");
  EXPECT_TRUE(DetailLog());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find("Larkdial.ini"), std::string::npos) << shown_[0];
}

TEST_F(SettingsDialog, LogSwitchWritesEnableLogAtEachClick) {
  dlg_->Fill();
  ASSERT_FALSE(F().Checked("cbEnableLog"));
  F().Click("cbEnableLog");
  EXPECT_TRUE(DetailLog());
  EXPECT_EQ(Ini("EnableLog"), "1");
  F().Click("cbEnableLog");
  EXPECT_FALSE(DetailLog());
  EXPECT_EQ(Ini("EnableLog"), "0");
  // Each log click writes only EnableLog and publishes nothing to the host.
  EXPECT_EQ(KeysInFile(), std::vector<std::string>{"EnableLog"});  // nothing else saved
  EXPECT_TRUE(host_.published.empty());
}

TEST_F(SettingsDialog, DebugBoxUncoversTheTestBench) {
  dlg_->Fill();
  // cbDebug stays hidden while the host does not offer it.
  EXPECT_FALSE(F().Visible("cbDebug"));
  EXPECT_EQ(F().ClientSize().cy, 253);

  host_.debug = true;
  dlg_->Fill();
  ASSERT_TRUE(F().Visible("cbDebug"));
  F().Click("cbDebug");
  // Opening the bench makes the client area 400 high with the width unchanged; closing it leaves
  // it 252 high.
  EXPECT_EQ(F().ClientSize().cy, 400);
  EXPECT_EQ(F().ClientSize().cx, 395);
  F().Click("cbDebug");
  EXPECT_EQ(F().ClientSize().cy, 252);
}

TEST_F(SettingsDialog, TestBenchFeedsTheTypedNumberAndKeepsItsRecord) {
  host_.debug = true;
  dlg_->Fill();
  // Emptied first so the memo holds only this test's records; a reset press does not clear it.
  F().SetText("Memo1", "");
  struct Step {
    const char* press;  // "test" or "reset"
    const char* number;
    const char* line;   // appended by a test press
  };
  const Step steps[] = {
      // Local length 0 before the first reset: complete at once.
      {"test", "12345", "[4] LeftLen:0 RightLen:0"},
      {"test", "12345", "[4] LeftLen:0 RightLen:0"},  // not reset between presses
      {"reset", nullptr, nullptr},
      {"test", "1234567", "[2] LeftLen:0 RightLen:0"},
      {"test", "12345678", "[4] LeftLen:0 RightLen:8"},
      {"reset", nullptr, nullptr},
      // Area code of the table: its length left, its subscriber length right.
      {"test", "09318123456", "[4] LeftLen:4 RightLen:7"},
      {"reset", nullptr, nullptr},
      {"test", "0931", "[2] LeftLen:4 RightLen:0"},
  };
  std::string memo;
  for (const Step& s : steps) {
    if (std::string(s.press) == "reset") {
      F().Click("sBitBtn1");
      continue;
    }
    // Each test press feeds the typed number and adds one line, ending in CRLF, to the memo.
    Type("seTelNo", s.number);
    F().Click("sButton1");
    memo += std::string(s.line) + "\r\n";
    EXPECT_EQ(F().Text("Memo1"), memo) << s.number;
  }
}

TEST_F(SettingsDialog, ResetKeepsTheMarksAndTheTestDoesNothingWithoutRules) {
  dial::TTelAttr& a = TfmSysParam::TestBenchAttr();
  a.Stage = dial::tsComplete;
  a.Kind = dial::tkMobile;
  a.ShortPossible = 1;
  a.IPPrefixLen = 5;
  a.AreaCodeLen = 4;
  a.LeftLen = 9;
  a.RightLen = 11;
  a.Province = "广东";
  a.City = "深圳";
  a.ServiceName = "中国移动";
  dlg_->Fill();
  F().Click("sBitBtn1");
  // Reset clears the stage, the kind, both lengths, the province and the city, and sets the local
  // length from the host's settings (8). It keeps ShortPossible, IPPrefixLen, AreaCodeLen and
  // ServiceName.
  EXPECT_EQ(a.Stage, dial::tsStart);
  EXPECT_EQ(a.Kind, dial::tkNone);
  EXPECT_EQ(a.LeftLen, 0);
  EXPECT_EQ(a.RightLen, 0);
  EXPECT_EQ(a.Province, "");
  EXPECT_EQ(a.City, "");
  EXPECT_EQ(a.LocalTelLen, 8);
  EXPECT_EQ(a.ShortPossible, 1);
  EXPECT_EQ(a.MobilePossible, 0);
  EXPECT_EQ(a.IPPrefixLen, 5);
  EXPECT_EQ(a.AreaCodeLen, 4);
  EXPECT_EQ(a.ServiceName, "中国移动");

  // With no rules, a test press adds nothing to the memo and leaves the record at its reset stage.
  host_.rules = nullptr;
  F().SetText("Memo1", "");
  Type("seTelNo", "075583451234");
  F().Click("sButton1");
  EXPECT_EQ(F().Text("Memo1"), "");
  EXPECT_EQ(a.Stage, dial::tsStart);
}

TEST_F(SettingsDialog, ModalRunEndsWhenClosedAndTheNextOpeningRefills) {
  ui::Timer close;
  std::string seen;
  // The timer fires inside the modal loop. It stops itself so it runs once per Start, notes what
  // the dialog shows, types an unsaved edit and closes the dialog.
  close.Start(dlg_->hwnd(), 50, [&] {
    close.Stop();
    seen = F().Text("sEserviceHost");
    F().SetText("sEserviceHost", "unsaved.example.cn");
    PostMessageW(dlg_->hwnd(), WM_CLOSE, 0, 0);
  });
  // Closing ends the modal run with IDCANCEL. The window is hidden, not destroyed, and nothing is
  // published.
  EXPECT_EQ(dlg_->Open(), IDCANCEL);
  EXPECT_EQ(seen, "cloud.example.cn");
  EXPECT_FALSE(IsWindowVisible(dlg_->hwnd()));
  EXPECT_TRUE(IsWindow(dlg_->hwnd()));
  EXPECT_TRUE(host_.published.empty());

  close.Start(dlg_->hwnd(), 50, [&] {
    close.Stop();
    seen = F().Text("sEserviceHost");
    PostMessageW(dlg_->hwnd(), WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(dlg_->Open(), IDCANCEL);
  // The second opening shows the host's value again, not the unsaved edit.
  EXPECT_EQ(seen, "cloud.example.cn");
}

}  // namespace
}  // namespace lark
