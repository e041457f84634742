#include "control/uWarn.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <cstdlib>

#include "common/core/strformat.h"
#include "common/ui/skin.h"
#include "common/win/encoding.h"

namespace lark {
namespace {

using namespace ui::table;
using ui::Color;
using ui::Rgb;

constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kNavy = Rgb(0, 0, 128);
constexpr Color kGrey = Rgb(128, 128, 128);
constexpr Color kBlue = Rgb(0, 0, 255);
constexpr Color kLime = Rgb(0, 255, 0);
constexpr Color kBlack = Rgb(0, 0, 0);
constexpr Color kClear = ui::kTransparent;

// The plain labels keep one face whatever the skin: the alert is read at a
// glance and must look the same on every desktop.
constexpr const char* kFace = "SimSun";

// Fixed colours on the fixed window colour: the alert does not follow the
// skin. The link's hot colour is switched here, not by the window layer, so
// that moving over the rest of the window and a click can reset it.
const ControlDef kControls[] = {
    {"lbCallerID", Kind::Label, 0, {10, 2, 212, 21}, "", kRed, kClear, "Arial", 14, false,
     Align::Center},
    {"lbArea", Kind::Label, 0, {11, 30, 83, 13}, "", kNavy, kClear, kFace, 8},
    {"lbState", Kind::Label, 0, {112, 30, 37, 13}, "", kNavy, kClear, kFace, 8},
    {"lbTimer", Kind::Label, 0, {175, 27, 46, 14}, "00:00:00", kLime, kBlack, "Arial", 8, false,
     Align::Center, ui::kVCenter},
    {"lbName", Kind::Label, 0, {10, 49, 211, 15}, "", kNavy, kClear, kFace, 8, false,
     Align::Center},
    {"lbCompany", Kind::Label, 0, {8, 70, 216, 37}, "", kGrey, kClear, kFace, 8, false,
     Align::Center, ui::kWrap | ui::kVCenter},
    {"lbWeb", Kind::Link, 0, {8, 116, 216, 13}, "", kBlue, kClear, kFace, 8, false,
     Align::Center},
};

constexpr int kParkedLeft = -1000;
constexpr int kSlideStep = 3;           // pixels per tick
constexpr int kTickMs = 100;
constexpr double kSlideDelayMs = 3000;  // after a miss or hang-up
constexpr double kMsPerDay = 86400000.0;
// 1601-01-01 (the FILETIME origin) as a date-time.
constexpr double kFileTimeOriginDays = -109205.0;

constexpr UINT_PTR kLinkSubclassId = 0x4C57;

void ShellOpen(const std::string& url) {
  ShellExecuteW(nullptr, L"open", Utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

namespace {

// The link reports entering and leaving through the form; moving on it
// after a click (which turned it blue) must make it red again, which only
// the label's own mouse messages tell.
LRESULT CALLBACK LinkProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                          DWORD_PTR data) {
  if (msg == WM_MOUSEMOVE) {
    auto* form = reinterpret_cast<ui::Form*>(data);
    if (form->TextColorOf("lbWeb") != COLORREF(kRed)) form->SetTextColor("lbWeb", kRed);
  } else if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(h, &LinkProc, id);
  }
  return DefSubclassProc(h, msg, wp, lp);
}

}  // namespace

TfmWarn::TfmWarn(HINSTANCE instance, ui::SkinManager* skins)
    : form_(std::make_unique<ui::Form>()) {
  openUrl = &ShellOpen;
  now = &TfmWarn::LocalNow;
  // The one message of the window itself that the alert needs: the pointer
  // moving over the window outside the link.
  form_->onMessage = [this](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_MOUSEMOVE) SetLinkHot(false);
    if (msg == WM_DESTROY) timer1_.Stop();
    return std::nullopt;
  };
  form_->onDestroyed = [this] {
    if (auto gone = onWindowGone) gone();
  };

  ui::FormDef def{"岚拓电话助理", 233, 136};
  def.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  // Tool window only: no task bar button, and topmost over the agent's work.
  def.exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  def.back = ui::SysColor(ui::kSysWindow);
  def.center = false;
  def.className = L"LarkdialWarn";
  if (!form_->Create(instance, nullptr, def, kControls, skins)) {
    ui::ReportError("TfmWarn", "the alert window could not be created");
    return;
  }
  form_->onClose = [this] {
    if (closing_) return true;
    form_->Hide();
    return false;
  };
  form_->OnClick("lbWeb", [this] {
    SetLinkHot(false);
    if (openUrl) openUrl("http://" + LinkAddress());
  });
  form_->OnEnter("lbWeb", [this] { SetLinkHot(true); });
  form_->OnLeave("lbWeb", [this] { SetLinkHot(false); });
  SetWindowSubclass(form_->Handle("lbWeb"), &LinkProc, kLinkSubclassId,
                    reinterpret_cast<DWORD_PTR>(form_.get()));

  SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  form_->Show(false);
  alertEnabled_ = true;
  ShowAtCorner();
  for (const char* label : {"lbState", "lbCallerID", "lbArea", "lbName"}) form_->SetText(label, "");
  for (const ControlDef& c : kControls) {
    const std::string text = form_->Text(c.name);
    labels_.push_back({c.name, text, text});
  }
  timer1_.Start(hwnd(), kTickMs, [this] { OnTick(); });
}

TfmWarn::~TfmWarn() {
  onWindowGone = nullptr;
  timer1_.Stop();
  form_->Destroy();
  form_.reset();
}

// --- operations -------------------------------------------------------------

TfmWarn::TLabel* TfmWarn::Label(std::string_view name) {
  for (TLabel& l : labels_)
    if (name == l.name) return &l;
  return nullptr;
}

const TfmWarn::TLabel* TfmWarn::Label(std::string_view name) const {
  for (const TLabel& l : labels_)
    if (name == l.name) return &l;
  return nullptr;
}

void TfmWarn::Set(std::string_view label, std::string_view text) {
  if (TLabel* l = Label(label)) l->wanted.assign(text.data(), text.size());
}

void TfmWarn::SetState(std::string_view word) { Set("lbState", word); }

void TfmWarn::Changed() {
  if (holds_ == 0) Flush();
}

void TfmWarn::ReleaseUpdates() {
  if (holds_ > 0 && --holds_ == 0) Flush();
}

void TfmWarn::Flush() {
  if (!hwnd()) {
    cornerWanted_ = false;
    return;
  }
  for (TLabel& l : labels_)
    if (l.wanted != l.shown) {
      form_->SetText(l.name, l.wanted);
      l.shown = l.wanted;
    }
  if (hintWanted_ != hintShown_) {
    form_->SetHint("lbWeb", hintWanted_);
    hintShown_ = hintWanted_;
  }
  if (cornerWanted_) {
    cornerWanted_ = false;
    PlaceAtCorner();
  }
}

void TfmWarn::ShowRinging(const std::string& number) {
  SetState("振铃");
  // A ring after the caller's number is known belongs to a call whose timer
  // already runs.
  if (number.empty()) timerStart_ = now();
  ShowAtCorner();
}

void TfmWarn::ShowRingCount(int32_t count) {
  SetState("振铃" + std::to_string(count));
  ShowAtCorner();
}

void TfmWarn::ShowIncoming(const std::string& number) {
  SetState("来电");
  Set("lbCallerID", number);
  Set("lbArea", "");
  Set("lbName", "");
  ShowAtCorner();
}

void TfmWarn::ShowCallerInfo(const call::TCallerInfoText& info) {
  Set("lbCallerID", info.number);
  Set("lbArea", info.area);
  Set("lbName", info.name);
  Set("lbCompany", info.company + "\r\n" + info.note);
  hintWanted_ = info.webAddress;
  Set("lbWeb", info.webCaption);
  ShowAtCorner();
}

void TfmWarn::ShowMissed() {
  SetState("未接");
  ShowAtCorner();
  StartSlideAway();
}

void TfmWarn::ShowAnswered() {
  SetState("接听");
  timerStart_ = now();
  ShowAtCorner();
}

void TfmWarn::ShowOutgoing(const std::string& number) {
  SetState("呼出");
  Set("lbCallerID", number);
  Set("lbCompany", "");
  timerStart_ = now();
  ShowAtCorner();
}

void TfmWarn::ShowHungUp() {
  SetState("挂机");
  timerStart_ = now();
  ShowAtCorner();
  StartSlideAway();
}

void TfmWarn::ShowAtCorner() {
  if (alertEnabled_ && hwnd()) {
    cornerWanted_ = true;
    sliding_ = false;
  }
  Changed();
}

void TfmWarn::PlaceAtCorner() {
  RECT work{}, win{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(hwnd(), &win);
  // Only the work area's size counts, as the alert always placed itself.
  const int left = (work.right - work.left) - (win.right - win.left);
  const int top = (work.bottom - work.top) - (win.bottom - win.top);
  const bool visible = IsWindowVisible(hwnd()) != FALSE;
  // A window already showing there (a repeated ring) is left alone.
  if (!visible || win.left != left || win.top != top)
    SetWindowPos(hwnd(), HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  SetLinkHot(false);
  if (!visible) form_->Show(false);
}

void TfmWarn::MoveOffScreen() {
  if (!hwnd()) return;
  // What was noted before goes on screen first, so that parking comes last.
  Flush();
  RECT win{};
  GetWindowRect(hwnd(), &win);
  if (win.left == kParkedLeft) return;
  SetWindowPos(hwnd(), nullptr, kParkedLeft, win.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfmWarn::SetAlertEnabled(bool enabled) {
  alertEnabled_ = enabled;
  if (enabled) return;
  cornerWanted_ = false;
  Flush();
  if (hwnd() && IsWindowVisible(hwnd())) MoveOffScreen();
}

void TfmWarn::StartSlideAway() {
  sliding_ = true;
  slideStart_ = now();
}

// --- link, timer ------------------------------------------------------------

void TfmWarn::SetLinkHot(bool hot) {
  if (!hwnd()) return;
  const Color want = hot ? kRed : kBlue;
  if (form_->TextColorOf("lbWeb") != COLORREF(want)) form_->SetTextColor("lbWeb", want);
}

void TfmWarn::OnTick() {
  timer1_.Stop();
  if (!hwnd()) return;
  const TDateTime t = now();
  // The label changes once a second; the other nine ticks cost nothing.
  Set("lbTimer", FormatElapsed(t - timerStart_));
  Flush();
  if (sliding_ && (t - slideStart_) * kMsPerDay > kSlideDelayMs) {
    RECT win{};
    GetWindowRect(hwnd(), &win);
    // Once the window has left every screen there is nothing left to move;
    // the next ShowAtCorner brings it back.
    const int bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (win.top >= bottom) {
      sliding_ = false;
    } else {
      SetWindowPos(hwnd(), nullptr, win.left, win.top + kSlideStep, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  timer1_.Start();
}

// --- queries ----------------------------------------------------------------

std::string TfmWarn::LabelText(std::string_view label) const {
  if (!hwnd()) return {};
  if (const TLabel* l = Label(label)) return l->wanted;
  return form_->Text(label);
}

std::string TfmWarn::LinkAddress() const { return hwnd() ? hintWanted_ : std::string(); }

TfmWarn::TDateTime TfmWarn::LocalNow() {
  FILETIME utc{}, local{};
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  return double(ticks) / (kMsPerDay * 10000.0) + kFileTimeOriginDays;
}

std::string TfmWarn::FormatElapsed(TDateTime elapsed) {
  // As a date-time format reads a date-time: rounded to the millisecond,
  // the sign dropped, whole days ignored.
  const long long ms = std::llabs(std::llround(elapsed * kMsPerDay)) % 86400000LL;
  const int h = int(ms / 3600000), n = int(ms / 60000 % 60), s = int(ms / 1000 % 60);
  return Format("%02d:%02d:%02d", h, n, s);
}

}  // namespace lark
