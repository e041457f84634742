/*
 * Drives the main window's telephony control from a small always-on-top window with two pages. The
 * incoming page sends ring and caller-number events and runs a 100 ms ring timer, whose ticks
 * update a seconds label and can repeat the ring. The outgoing page sends off-hook, on-hook and
 * key events with no timer. Every event goes through Send, which reports a missing control or a
 * failed HRESULT instead of throwing. The control stays in simulation from the TestRun call that
 * follows the window's first creation.
 */
#include "desktop/uDemo.h"

#include "common/core/intparse.h"
#include "common/core/strformat.h"
#include "common/win/encoding.h"
#include "desktop/foreground.h"

namespace lark::desktop {
namespace {

using namespace ui::table;

// Window size in pixels; the bottom panel starts at 218 and is kHeight - 218 = 73 high across the
// full kWidth.
constexpr int kWidth = 221, kHeight = 291;

// The line codes of the control's TestEvent.
enum : long { kOnHook = 1, kRing = 3, kCallerId = 4, kOffHook = 5, kKey = 6 };

// Labels take the skin's text colour on a transparent background, left aligned, with the given
// flags.
#define LABEL(name, caption, parent, x, y, w, h, flags) \
  {name, Kind::Label, 0, {x, y, w, h}, caption, kSkin, kTransparent, nullptr, 0, false, Align::Left, flags, parent}
#define BUTTON(name, caption, parent, x, y, w, h) \
  {name, Kind::Button, 0, {x, y, w, h}, caption, kSkin, kSkin, nullptr, 0, false, Align::Center, 0, parent}
// Keypad buttons in a 3-column grid, 60 px apart across and 26 px down; btnKey0 (col 1, row 3)
// lands at x = 22 + 60 = 82, y = 4 + 78 = 82.
#define KEY(name, caption, col, row) BUTTON(name, caption, "tsOutgoing", 22 + (col) * 60, 4 + (row) * 26, 46, 22)

// The pages are panels over the tab strip's display area; the tab strip
// clips its siblings, so the shown panel is drawn over it.
const ControlDef kControls[] = {
    {"pcDemo", Kind::Tabs, 0, {2, 2, 217, 214}, "", kSkin, kSkin, nullptr, 0, false, Align::Left, 0, nullptr,
     "模拟来电接听\n模拟呼出"},
    {"tsIncoming", Kind::Panel, 0, {6, 28, 209, 184}},
    LABEL("lbTelNoCaption", "来电号码", "tsIncoming", 4, 10, 56, 18, ui::kVCenter),
    {"eTelNo", Kind::Edit, 0, {62, 8, 140, 22}, "", kSkin, kSkin, nullptr, 0, false, Align::Left, 0, "tsIncoming"},
    BUTTON("btnRing", "响铃", "tsIncoming", 4, 40, 62, 26),
    BUTTON("btnAnswer", "接听", "tsIncoming", 72, 40, 62, 26),
    BUTTON("btnHangUp", "挂机", "tsIncoming", 140, 40, 62, 26),
    {"lbTmRing", Kind::Label, 0, {4, 72, 40, 18}, "00", kSkin, kTransparent, nullptr, 0, true, Align::Left, 0,
     "tsIncoming"},
    LABEL("lbStep1", "1. 在 [ 来电号码 ]  区输入电话号码", "tsIncoming", 4, 94, 201, 18, 0),
    LABEL("lbStep2", "2. 点 [ 响铃 ] 模拟该号码呼入。业务界面弹出，进行业务受理登记。", "tsIncoming", 4, 114, 201,
          46, ui::kWrap),
    LABEL("lbStep3", "3. 点 [ 挂机 ] 结束通话", "tsIncoming", 4, 162, 201, 18, 0),

    {"tsOutgoing", Kind::Panel, 0, {6, 28, 209, 184}, "", kSkin, kSkin, nullptr, 0, false, Align::Left, ui::kHidden},
    KEY("btnKey1", "1", 0, 0), KEY("btnKey2", "2", 1, 0), KEY("btnKey3", "3", 2, 0),
    KEY("btnKey4", "4", 0, 1), KEY("btnKey5", "5", 1, 1), KEY("btnKey6", "6", 2, 1),
    KEY("btnKey7", "7", 0, 2), KEY("btnKey8", "8", 1, 2), KEY("btnKey9", "9", 2, 2),
    KEY("btnKeyStar", "*", 0, 3), KEY("btnKey0", "0", 1, 3), KEY("btnKeyHash", "#", 2, 3),
    BUTTON("btnOffHook", "摘机", "tsOutgoing", 22, 108, 72, 24),
    BUTTON("btnOnHook", "挂机", "tsOutgoing", 116, 108, 72, 24),
    LABEL("lbOutHint", "    首先点 [ 摘机 ]，然后点’号码键‘模拟拨号，最后点 [ 挂机 ] 模拟结束呼叫。", "tsOutgoing", 4,
          136, 201, 48, ui::kWrap),

    {"pnlBottom", Kind::Panel, 0, {0, 218, kWidth, kHeight - 218}},
    LABEL("lbTip1", "关闭主程序界面，体验自动弹屏效果。", "pnlBottom", 6, 4, 209, 18, 0),
    LABEL("lbTip2", "在云电话簿中添加号码信息，测试来电或呼出效果。", "pnlBottom", 6, 22, 209, 30, ui::kWrap),
    // Hot only over its text.
    {"lbHelp", Kind::Link, 0, {6, 54, 100, 16}, "如何模拟试用", kSkin, kTransparent, nullptr, 0, false, Align::Left,
     ui::kAutoSize, "pnlBottom"},
};

#undef KEY
#undef BUTTON
#undef LABEL

// Button name and the key text it sends; each name must match a keypad entry in kControls, because
// handlers are bound by name.
const char* const kKeys[][2] = {
    {"btnKey1", "1"}, {"btnKey2", "2"}, {"btnKey3", "3"}, {"btnKey4", "4"},    {"btnKey5", "5"},
    {"btnKey6", "6"}, {"btnKey7", "7"}, {"btnKey8", "8"}, {"btnKey9", "9"},    {"btnKeyStar", "*"},
    {"btnKey0", "0"}, {"btnKeyHash", "#"},
};

}  // namespace

// GetLocalTime gives wall-clock time, not UTC. FILETIME counts 100 ns ticks, so dividing by 10000
// gives milliseconds: 10000 ticks = 1 ms. A failed conversion yields 0.
int64_t LocalTimeMs() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return int64_t(u.QuadPart / 10000);
}

TfmDemo::TfmDemo(HINSTANCE instance, ui::Form& main, IControlHost& control, const TLoginSession& session)
    : instance_(instance), main_(main), control_(control), session_(session), form_(std::make_unique<ui::Form>()) {
  // Defaults that callers may replace, for example with a fixed clock or a recording URL opener.
  now = LocalTimeMs;
  openUrl = [](const std::string& url) { OpenInSystemBrowser(url); };
}

TfmDemo::~TfmDemo() {
  // The timer is started on this window's handle, so it is stopped before the window goes.
  tmRing_.Stop();
  form_->Destroy();
}

HWND TfmDemo::hwnd() const { return form_->hwnd(); }
ui::Form& TfmDemo::form() { return *form_; }

bool TfmDemo::EnsureCreated() {
  // Already created: neither the window nor TestRun is set up a second time.
  if (hwnd()) return true;
  auto def = ui::FormDef::Dialog("模拟", kWidth, kHeight, L"LarkdialDemo");
  def.exStyle |= WS_EX_TOPMOST;
  // Not centred, because acDemoExecute places it next to the main window each time it is shown.
  def.center = false;
  if (!form_->Create(instance_, main_.hwnd(), def, kControls, main_.Skins())) {
    ui::ReportError("TfmDemo", "the simulator window could not be created");
    return false;
  }
  form_->hideOnClose = true;
  form_->OnChange("pcDemo", [this] {
    // Tab 1 is the outgoing page; any other selection shows the incoming page.
    const bool incoming = form_->Selected("pcDemo") != 1;
    form_->SetVisible("tsIncoming", incoming);
    form_->SetVisible("tsOutgoing", !incoming);
  });
  form_->OnClick("btnRing", [this] { btnRingClick(); });
  form_->OnClick("btnAnswer", [this] { btnAnswerClick(); });
  form_->OnClick("btnHangUp", [this] { btnHangUpClick(); });
  form_->OnClick("btnOffHook", [this] { btnOffHookClick(); });
  form_->OnClick("btnOnHook", [this] { btnOnHookClick(); });
  for (const auto& k : kKeys) {
    // The key text is copied into the lambda, so each handler carries its own string.
    const std::string key = k[1];
    form_->OnClick(k[0], [this, key] { KeyClick(key); });
  }
  form_->OnClick("lbHelp", [this] { lbHelpClick(); });

  // The control does not use the agent id in simulation; an id that is no
  // integer is passed as 0 and noted.
  const std::optional<int32_t> agentId = ParseInt32(session_.AgentID);
  if (!agentId) ui::ReportError("TfmDemo", "agent id '" + session_.AgentID + "' is not an integer; 0 used");
  if (IFormLarkdial* ctl = control_.Control()) {
    const HRESULT hr = ctl->TestRun(agentId.value_or(0));
    if (FAILED(hr)) ui::ReportError("TfmDemo", Format("TestRun: 0x%08lX", static_cast<unsigned long>(hr)));
  } else {
    ui::ReportError("TfmDemo", "no telephony control to simulate with");
  }
  // True once the window exists, even when TestRun failed or there is no control; those cases are
  // only reported.
  return true;
}

void TfmDemo::acDemoExecute() {
  if (!EnsureCreated()) return;
  RECT mainRect{}, client{}, self{};
  GetWindowRect(main_.hwnd(), &mainRect);
  GetClientRect(main_.hwnd(), &client);
  GetWindowRect(hwnd(), &self);
  const int width = self.right - self.left;
  const TDemoPlace p =
      DemoPlace(mainRect.left, mainRect.top, client.right - client.left, GetSystemMetrics(SM_CXSCREEN), width);
  // SWP_NOSIZE keeps the dialog's size and SWP_NOACTIVATE leaves focus on the main window while it
  // moves.
  SetWindowPos(hwnd(), HWND_TOPMOST, p.left, p.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  form_->Show();
}

void TfmDemo::Send(long action, const std::string& text) {
  IFormLarkdial* ctl = control_.Control();
  if (!ctl) {
    ui::ReportError("TfmDemo", "no telephony control to simulate with");
    return;
  }
  // The text is converted to a BSTR for the COM call; the action code goes in the error text so a
  // failing event can be told apart.
  UniqueBstr b(text);
  const HRESULT hr = ctl->TestEvent(action, b.get());
  if (FAILED(hr))
    ui::ReportError("TfmDemo", Format("TestEvent(%ld): 0x%08lX", action, static_cast<unsigned long>(hr)));
}

void TfmDemo::btnRingClick() {
  Send(kRing, "");
  // The caller number follows the ring and is whatever is typed, empty included.
  Send(kCallerId, form_->Text("eTelNo"));
  clock_.Ring(now());
  tmRing_.Start(hwnd(), 100, [this] { tmRingTimer(); });
}

void TfmDemo::tmRingTimer() {
  // The clock decides both what to show and whether to ring again; the label changes only when a
  // seconds value comes back.
  const TRingTick t = clock_.Tick(now());
  if (t.seconds) form_->SetText("lbTmRing", std::to_string(*t.seconds));
  if (t.ringAgain) Send(kRing, "");
}

void TfmDemo::StopRinging() {
  tmRing_.Stop();
  // Resets the counter to its initial caption.
  form_->SetText("lbTmRing", "00");
}

void TfmDemo::btnAnswerClick() {
  // The timer stops before the off-hook event, so no further ring is sent once the call is
  // answered.
  StopRinging();
  Send(kOffHook, "");
}

void TfmDemo::btnHangUpClick() {
  StopRinging();
  Send(kOnHook, "");
}

// The outgoing page sends hook events directly and never touches the ring timer.
void TfmDemo::btnOffHookClick() { Send(kOffHook, ""); }
void TfmDemo::btnOnHookClick() { Send(kOnHook, ""); }
void TfmDemo::KeyClick(const std::string& key) { Send(kKey, key); }

void TfmDemo::lbHelpClick() {
  // With no opener set nothing happens; helpUrl is passed as it stands, empty included.
  if (openUrl) openUrl(helpUrl);
}

}  // namespace lark::desktop
