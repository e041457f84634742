/*
 * Main window: a header with the number display, call timer, status lamp and labels, the browser
 * area with a hidden log view, and a status bar with unanswered calls. Telephony control events go
 * to view_, which returns actions; SyncView then copies the view's state into the controls.
 * Closing hides the window in the tray unless exiting, and the exit path stops the browser and
 * saves settings. Create must run first, and the on* callbacks are set by the owner.
 */
#include "desktop/uContainer.h"

#include <shellapi.h>

#include <optional>
#include <stdexcept>

#include "common/core/intparse.h"
#include "common/core/strformat.h"
#include "common/ui/lamp.h"
#include "common/ui/led.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "desktop/core/login.h"
#include "desktop/foreground.h"
#include "desktop/messages.h"
#include "desktop/resource.h"

namespace lark::desktop {
namespace {

using namespace ui::table;
using ui::Rgb;

constexpr const char* kCaption = "岚拓云座席-物业管理系统";
constexpr const wchar_t* kTrayHint = L"企业云通讯SAAS应用平台\r深圳岚拓商务助理";
constexpr const char* kDefaultSkin = "iOS dark (internal)";
// Identifies the one tray icon in both the add and the delete call.
constexpr UINT kTrayId = 1;

// The window is 843 x 549 at 96 dpi; the table gives the design layout of
// its client area, FormResize fits it to the actual size.
constexpr int kWidth = 843, kHeight = 549;
constexpr int kHeadHeight = 60, kStatusHeight = 22, kComboWidth = 190, kUnansweredLabelWidth = 110;
// The telephony control sits 1000 pixels left of the client area, out of sight but alive.
constexpr int kControlLeft = -1000;

constexpr ui::Color kLime = Rgb(0, 255, 0);
constexpr ui::Color kBlack = Rgb(0, 0, 0);

const ControlDef kControls[] = {
    // name            kind         id  box                     caption      text    back
    {"pnlHead", Kind::Panel, 0, {0, 0, 827, kHeadHeight}, "", kSkin, kSkin, nullptr, 0, false, Align::Left,
     ui::kAccent},
    {"lbTelNo", Kind::Led, 0, {72, 4, 249, 32}, "", kLime, kBlack, nullptr, 0, false, Align::Center, 0, "pnlHead"},
    {"lbTimer", Kind::Label, 0, {73, 39, 60, 17}, "00 : 00", kLime, kBlack, "Arial", 9, false, Align::Center,
     ui::kVCenter, "pnlHead"},
    {"ledAgent", Kind::Lamp, 0, {139, 39, 16, 16}, "", 0x808080, kSkin, nullptr, 0, false, Align::Left, 0,
     "pnlHead"},
    {"lbTeleInfo", Kind::Label, 0, {162, 41, 400, 17}, "", kSkin, kTransparent, nullptr, 0, false, Align::Left, 0,
     "pnlHead"},
    {"lbUser", Kind::Label, 0, {3, 43, 63, 17}, "", kSkin, kTransparent, nullptr, 0, false, Align::Center, ui::kAutoSize,
     "pnlHead"},
    {"lbCompany", Kind::Link, 0, {519, 6, 300, 20}, "", kSkin, kTransparent, nullptr, 0, false, Align::Right, 0,
     "pnlHead"},
    {"btnDemo", Kind::Button, 0, {719, 30, 100, 25}, "电话模拟器", kSkin, kSkin, nullptr, 0, false, Align::Center,
     ui::kNoTabStop, "pnlHead"},
    // The area of the business application's browser: the web shell puts
    // the WebBrowser control inside it, so hiding the area hides the browser.
    {"WebBrowser1", Kind::Panel, 0, {0, kHeadHeight, 827, 428}, ""},
    {"Memo1", Kind::Memo, 0, {0, kHeadHeight, 827, 428}, "", kSkin, kSkin, nullptr, 0, false, Align::Left,
     ui::kHidden | ui::kReadOnly},
    {"sStatusBar1", Kind::Panel, 0, {0, 488, 827, kStatusHeight}, "", kSkin, kSkin, nullptr, 0, false, Align::Left,
     ui::kBorder},
    // The status bar's first panel: the device status.
    {"sStatusBar1Panel0", Kind::Label, 0, {4, 2, 196, 17}, "", kSkin, kTransparent, nullptr, 0, false, Align::Left,
     ui::kVCenter, "sStatusBar1"},
    {"lbUnansweredCalls", Kind::Label, 0, {527, 2, kUnansweredLabelWidth, 17}, "未接来电", kSkin, kTransparent,
     nullptr, 0, false, Align::Right, ui::kVCenter, "sStatusBar1"},
    {"combUnansweredCalls", Kind::Combo, 0, {637, 0, kComboWidth, kStatusHeight}, "", kSkin, kSkin, nullptr, 0,
     false, Align::Left, ui::kNoTabStop, "sStatusBar1"},
};

// System-colour markers become the current system colour; any other value already is a COLORREF.
COLORREF Resolve(ui::Color c) {
  return ui::IsSysColor(c) ? GetSysColor(ui::SysColorIndex(c)) : COLORREF(c);
}

// Milliseconds since boot for elapsed time, and the local wall time as "HH:MM:SS".
TClock SystemClock() {
  return {[] { return int64_t(GetTickCount64()); },
          [] {
            SYSTEMTIME t;
            GetLocalTime(&t);
            return Format("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
          }};
}

// The skin menu shows a skin by its name up to the first "(".
std::string SkinCaption(const std::string& name) {
  // E.g. "iOS dark (internal)" shows as "iOS dark " with the trailing space kept.
  const size_t p = name.find('(');
  return p == std::string::npos ? name : name.substr(0, p);
}

}  // namespace

TfmContainer::TfmContainer(HINSTANCE instance, TLoginSession& session)
    : instance_(instance), session_(session), form_(std::make_unique<ui::Form>()), view_(SystemClock()) {
  // Returning std::nullopt lets the form handle the message as usual; returning 0 marks it
  // handled.
  form_->onMessage = [this](UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    switch (msg) {
      case WM_SIZE: FormResize(); break;
      case WM_SHOWWINDOW:
        if (wp) FormShow();
        break;
      case WM_COMMAND:
        // Menu commands: no control handle, notification 0.
        if (lp == 0 && HIWORD(wp) == 0) {
          Command(LOWORD(wp));
          return 0;
        }
        break;
      case WM_TRAY_ICON: OnTrayMessage(lp); return 0;
      case WM_DESTROY:
        // The control goes before the window that holds its own; the menus
        // stay with their owner object, which frees them.
        timer1_.Stop();
        ctl_.Destroy();
        SetTrayIcon(false);
        SetMenu(hwnd(), nullptr);
        break;
    }
    return std::nullopt;
  };
  form_->onDestroyed = [this] {
    // Only on exit does closing the main window close the login window too. The copy keeps the
    // callback alive while it runs, even if it resets the member.
    if (Exiting() && onCloseLoginWindow) {
      auto fn = onCloseLoginWindow;
      ui::Guarded("close login window", fn);
    }
  };
}

HWND TfmContainer::hwnd() const { return form_ ? form_->hwnd() : nullptr; }
ui::Form& TfmContainer::form() { return *form_; }

TfmContainer::~TfmContainer() {
  timer1_.Stop();
  SetTrayIcon(false);
  ctl_.Destroy();
  if (hwnd()) SetMenu(hwnd(), nullptr);
  form_->Destroy();
  // DestroyMenu on the bar also frees the popups attached to it; the tray menu is not attached, so
  // it is freed separately.
  if (menuBar_) DestroyMenu(menuBar_);  // with the system and skin menus in it
  if (muTray_) DestroyMenu(muTray_);
}

bool TfmContainer::Create() {
  // The window is created smaller; SetWindowPos below gives it the full 843 x 549, scaled.
  ui::FormDef def{kCaption, kWidth - 16, kHeight - 38};
  def.style = WS_OVERLAPPEDWINDOW;
  def.className = L"LarkdialContainer";
  if (!form_->Create(instance_, nullptr, def, kControls, &skins_)) {
    ui::ReportError("TfmContainer", "the main window could not be created");
    return false;
  }
  form_->onClose = [this] { return FormClose(); };

  // 1. Header labels and the log item (BuildMenus reads ShowLog).
  showLog_ = ReadIniInteger("Pellmark", "ShowLog", 0) == 1;
  BuildMenus();
  SetMenu(hwnd(), menuBar_);
  SetWindowPos(hwnd(), nullptr, 0, 0, form_->Scale(kWidth), form_->Scale(kHeight), SWP_NOMOVE | SWP_NOZORDER);
  form_->CenterOnScreen();

  // 2. Unanswered calls empty, the lamp in its first state, display empty.
  form_->SetItems("combUnansweredCalls", {});
  form_->SetText("combUnansweredCalls", "");
  SyncView();

  // 3. The control, out of sight, without a tray icon of its own.
  const RECT pos{kControlLeft, kHeadHeight, kControlLeft + 215, kHeadHeight + 114};
  const HRESULT hr = ctl_.Create(hwnd(), pos, [this](long ev, long ip, const std::string& s) {
    FormLarkdial1LDEvent(ev, ip, s);
  });
  if (FAILED(hr)) {
    // The window still opens: the log and status bar show the HRESULT, and ctl_ stays empty, so
    // every later "if (ctl_)" skips the control.
    const std::string text = Format("电话控件 Larkdial.ocx 无法创建 (0x%08lX)", static_cast<unsigned long>(hr));
    form_->AppendLine("Memo1", text);
    form_->SetText("sStatusBar1Panel0", "电话控件无法创建");
    ui::ReportError("TfmContainer", text);
  } else {
    // The main window shows its own tray icon instead of the control's.
    ctl_->SetShowTrayicon(VARIANT_FALSE);
  }

  // 4. Browser and log view fill the client area; the log view hidden.
  FormResize();

  // 5. The business page rule's settings.
  popupMode_ = ReadIniInteger("Pellmark", "APPPopupMode", 0);
  popupPage_ = ReadIniString("Pellmark", "urlAPPPopupPage", "");

  // 6. The control's own incoming-call alert.
  const bool alert = ReadIniInteger("Pellmark", "EnableSystemAlert", 1) == 1;
  CheckMenuItem(muSystem_, kCmdRingAlert, MF_BYCOMMAND | (alert ? MF_CHECKED : MF_UNCHECKED));
  if (ctl_) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = alert ? VARIANT_TRUE : VARIANT_FALSE;
    ctl_->SetRingAlert(v);
  }

  // 7.-9. The skin, for the window and the control alike.
  const std::string skin = ReadIniString("SKIN", "SkinName", kDefaultSkin);
  // An empty value keeps the skin the form already has.
  if (!skin.empty()) ApplySkin(skin);
  skins_.Refresh();

  form_->OnClick("btnDemo", [this] {
    if (onSimulator) onSimulator();
  });
  form_->OnClick("lbCompany", [this] {
    if (onCompanyClick) onCompanyClick();
  });
  // Every 100 ms: the elapsed-time display and onTimerTick.
  timer1_.Start(hwnd(), 100, [this] { Timer1Timer(); });
  return true;
}

void TfmContainer::BuildMenus() {
  muSystem_ = CreatePopupMenu();
  AppendMenuW(muSystem_, MF_STRING, kCmdSetup, L"系统配置");
  AppendMenuW(muSystem_, MF_STRING, kCmdRingAlert, L"启用系统来电弹屏");
  AppendMenuW(muSystem_, MF_STRING, kCmdAbout, L"关于");
  AppendMenuW(muSystem_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(muSystem_, MF_STRING, kCmdSimulator, L"电话模拟器");
  if (showLog_) AppendMenuW(muSystem_, MF_STRING, kCmdLog, L"日志");
  AppendMenuW(muSystem_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(muSystem_, MF_STRING, kCmdExit, L"退出");

  muSkin_ = CreatePopupMenu();
  skinNames_.clear();
  for (const ui::SkinDef& s : ui::SkinManager::Skins()) {
    // Item id kCmdSkinFirst + i names skinNames_[i], so Command can map an id back to a full skin
    // name.
    AppendMenuW(muSkin_, MF_STRING, UINT_PTR(kCmdSkinFirst + int(skinNames_.size())),
                Utf8ToWide(SkinCaption(s.name)).c_str());
    skinNames_.emplace_back(s.name);
  }

  // The title bar's items, right-aligned in this order.
  menuBar_ = CreateMenu();
  // MF_RIGHTJUSTIFY on the first item moves it and every item after it to the right end of the
  // bar.
  AppendMenuW(menuBar_, MF_STRING | MF_RIGHTJUSTIFY, kCmdAccountCentre, L"帐户中心");
  AppendMenuW(menuBar_, MF_STRING, kCmdCallRecords, L"话务查询");
  AppendMenuW(menuBar_, MF_STRING, kCmdUnanswered, L"未接来电");
  AppendMenuW(menuBar_, MF_POPUP, UINT_PTR(muSystem_), L"系统");
  AppendMenuW(menuBar_, MF_POPUP, UINT_PTR(muSkin_), L"皮肤");

  muTray_ = CreatePopupMenu();
  AppendMenuW(muTray_, MF_STRING, kCmdShow, L"显示");
  AppendMenuW(muTray_, MF_STRING, kCmdExit, L"退出");
}

void TfmContainer::Command(int id) {
  auto call = [](const std::function<void()>& fn) {
    if (fn) fn();
  };
  switch (id) {
    case kCmdAccountCentre: call(onAccountCentre); return;
    case kCmdCallRecords: call(onCallRecords); return;
    case kCmdUnanswered: call(onUnansweredPage); return;
    case kCmdSetup:
      call(onSetup);
      // After the setup window closes, the control reloads its settings.
      if (ctl_) ctl_->LoadSetup();
      return;
    case kCmdRingAlert: {
      // The checkmark itself holds the setting: toggled here, read back by FormClose when saving.
      const bool on = !(GetMenuState(muSystem_, kCmdRingAlert, MF_BYCOMMAND) & MF_CHECKED);
      CheckMenuItem(muSystem_, kCmdRingAlert, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
      if (ctl_) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = on ? VARIANT_TRUE : VARIANT_FALSE;
        ctl_->SetRingAlert(v);
      }
      return;
    }
    case kCmdAbout: call(onAbout); return;
    case kCmdSimulator: call(onSimulator); return;
    case kCmdLog: {
      // The log item exists only when ShowLog was 1 at creation.
      if (!showLog_) return;
      ShowLogView(!(GetMenuState(muSystem_, kCmdLog, MF_BYCOMMAND) & MF_CHECKED));
      return;
    }
    case kCmdExit: muExitClick(); return;
    case kCmdShow: muShowClick(); return;
  }
  // Any other id is taken as a skin item; the unsigned cast also rejects ids below kCmdSkinFirst.
  if (id >= kCmdSkinFirst && size_t(id - kCmdSkinFirst) < skinNames_.size()) SkinMenuClick(size_t(id - kCmdSkinFirst));
}

void TfmContainer::ShowLogView(bool logView) {
  if (showLog_) CheckMenuItem(muSystem_, kCmdLog, MF_BYCOMMAND | (logView ? MF_CHECKED : MF_UNCHECKED));
  form_->SetVisible("Memo1", logView);
  form_->SetVisible("WebBrowser1", !logView);
}

void TfmContainer::SkinMenuClick(size_t index) {
  std::string name;
  // '&' marks a menu mnemonic and is dropped before the name is looked up.
  for (char ch : skinNames_[index])
    if (ch != '&') name += ch;
  ApplySkin(name);
  skins_.Refresh();
}

void TfmContainer::ApplySkin(const std::string& name) {
  if (!skins_.SetSkin(name)) ui::ReportError("TfmContainer", "unknown skin: " + name);
  // The radio mark follows the skin actually in effect, so after an unknown name the previous mark
  // stays.
  for (size_t i = 0; i < skinNames_.size(); ++i)
    if (skinNames_[i] == skins_.SkinName())
      CheckMenuRadioItem(muSkin_, kCmdSkinFirst, kCmdSkinFirst + int(skinNames_.size()) - 1,
                         kCmdSkinFirst + int(i), MF_BYCOMMAND);
  if (ctl_) ctl_->SetSkinName(UniqueBstr(name).get());
}

void TfmContainer::FormLarkdial1LDEvent(long event, long iParam, const std::string& sParam) {
  const TEventOutcome out = view_.OnLDEvent(int(event), int(iParam), sParam);
  // An unhandled event changes nothing and skips SyncView.
  if (!out.handled) return;
  for (TViewAction a : out.actions) {
    switch (a) {
      case TViewAction::ShowWindow:
        ShowWindowIfHidden();
        break;
      case TViewAction::PopupRule:
        if (onPopupRule) onPopupRule(int(event), view_.Call());
        break;
      case TViewAction::LoginResult:
        if (OnLoginResult) OnLoginResult(int(iParam), sParam);
        break;
    }
  }
  SyncView();
}

void TfmContainer::LoginAgent(const std::string& userAccount, const std::string& password) {
  // The stage number goes into the message box, so the user can tell which step failed.
  int step = 1;
  try {
    TLoginSession& s = session_;
    s.UserAccount = userAccount;
    s.Password = password;
    s.AgentShortNo = AgentShortNumber(s.AgentID);

    step = 2;
    form_->SetText("lbCompany", CompanyLabel(s));
    form_->SetText("lbUser", AgentLabel(s));

    step = 3;
    if (!ctl_) throw std::runtime_error("电话控件未创建");
    if (s.apps.empty()) throw std::runtime_error("没有可登录的应用");
    // The agent ID must parse as a 32-bit integer, or the login stops at step 3.
    const std::optional<int32_t> agentId = ParseInt32(s.AgentID);
    if (!agentId) throw std::runtime_error("'" + s.AgentID + "' is not a valid integer value");
    long value = -1;
    // Logs in with the first application's id; value receives the control's result code.
    const HRESULT hr = ctl_->SetLogin(s.apps.front().AppId, *agentId, UniqueBstr(password).get(), &value);
    if (FAILED(hr)) throw std::runtime_error(Format("SetLogin 失败 (0x%08lX)", static_cast<unsigned long>(hr)));

    step = 4;
    const TLoginAgentNotice n = LoginAgentNotice(int32_t(value));
    AppendLog(n.logLine);
    // A result from LoginAgent goes to the same callback as the control's own login event, with 0
    // as its number.
    if (OnLoginResult) OnLoginResult(0, n.notice);
  } catch (const std::exception& e) {
    MessageBoxW(hwnd(), Utf8ToWide(Format("[%d] %s", step, e.what())).c_str(), L"Pellmark", MB_OK);
  }
}

void TfmContainer::SetLedState(int state) {
  view_.SetLedState(state);
  SyncView();
}

void TfmContainer::SyncView() {
  if (!hwnd()) return;
  // Each text is written only when it differs from what is shown.
  if (form_->Text("lbTelNo") != view_.TelNo()) form_->SetText("lbTelNo", view_.TelNo());
  if (form_->Text("lbTeleInfo") != view_.TeleInfo()) form_->SetText("lbTeleInfo", view_.TeleInfo());
  // An empty status keeps the last status shown.
  if (!view_.Status().empty() && form_->Text("sStatusBar1Panel0") != view_.Status())
    form_->SetText("sStatusBar1Panel0", view_.Status());
  if (shownLamp_ != view_.Lamp()) ApplyLamp();
  const auto& calls = view_.Unanswered();
  // shownUnanswered_ counts the items already added, so only new ones at the end of the list are
  // appended.
  for (; shownUnanswered_ < calls.size(); ++shownUnanswered_)
    form_->AddItem("combUnansweredCalls", calls[shownUnanswered_]);
  if (form_->Text("lbUnansweredCalls") != view_.UnansweredLabel())
    form_->SetText("lbUnansweredCalls", view_.UnansweredLabel());
  // The lines are taken from the view, so each one reaches the log once.
  for (const std::string& line : view_.TakeLogLines()) AppendLog(line);
}

void TfmContainer::ApplyLamp() {
  // Recorded before the lookup, so an unknown state is not retried on every sync.
  shownLamp_ = view_.Lamp();
  const TLampState* s = LampState(shownLamp_);
  ui::Lamp* lamp = form_->LampOf("ledAgent");
  if (!s || !lamp) return;
  // A second colour only when the state blinks; the blink period is 500 ms.
  lamp->SetColors(Resolve(s->color), s->blinks ? std::optional<COLORREF>(Resolve(s->second)) : std::nullopt);
  lamp->SetBlink(s->blinks, 500);
  lamp->SetOn(true);
  form_->SetHint("ledAgent", s->hint);
}

void TfmContainer::AppendLog(const std::string& line) { form_->AppendLine("Memo1", line); }

void TfmContainer::Timer1Timer() {
  const std::string text = ElapsedText(view_.ElapsedMs());
  if (form_->Text("lbTimer") != text) form_->SetText("lbTimer", text);
  if (onTimerTick) onTimerTick();
}

void TfmContainer::FormResize() {
  // Skips the WM_SIZE messages that arrive during creation, before the controls exist.
  if (!hwnd() || !form_->Has("sStatusBar1")) return;
  const SIZE c = form_->ClientSize();
  const int w = c.cx, h = c.cy;
  // Clamped at 0 when the window is shorter than header and status bar together. Worked: a
  // 510-pixel client area gives 510 - 60 - 22 = 428.
  const int bodyHeight = h - kHeadHeight - kStatusHeight > 0 ? h - kHeadHeight - kStatusHeight : 0;
  form_->SetBox("pnlHead", {0, 0, w, kHeadHeight});
  form_->SetBox("lbCompany", {w - 308, 6, 300, 20});
  form_->SetBox("btnDemo", {w - 108, 30, 100, 25});
  form_->SetBox("WebBrowser1", {0, kHeadHeight, w, bodyHeight});
  form_->SetBox("Memo1", {0, kHeadHeight, w, bodyHeight});
  form_->SetBox("sStatusBar1", {0, h - kStatusHeight, w, kStatusHeight});
  // The unanswered calls stay at the right edge of the status bar.
  form_->SetBox("combUnansweredCalls", {w - kComboWidth, 0, kComboWidth, kStatusHeight});
  // Right-aligned 4 pixels left of the combo box: 827 - 190 - 110 - 4 = 523 at a width of 827.
  form_->SetBox("lbUnansweredCalls", {w - kComboWidth - kUnansweredLabelWidth - 4, 2, kUnansweredLabelWidth, 17});
  if (onResize) ui::Guarded("resize", onResize);
}

bool TfmContainer::FormClose() {
  if (!Exiting()) {
    // Closing only puts the window in the tray; the program goes on.
    form_->Hide();
    SetTrayIcon(true);
    // false keeps the window alive, hidden in the tray.
    return false;
  }
  timer1_.Stop();
  if (onStopBrowser) ui::Guarded("stop browser", onStopBrowser);
  // Saves the skin in effect and the ring-alert checkmark, once per exit.
  ui::Guarded("save settings", [&] {
    WriteIniString("SKIN", "SkinName", skins_.SkinName());
    WriteIniInteger("Pellmark", "EnableSystemAlert",
                    (GetMenuState(muSystem_, kCmdRingAlert, MF_BYCOMMAND) & MF_CHECKED) ? 1 : 0);
  });
  return true;
}

// A shown window needs no tray icon.
void TfmContainer::FormShow() { SetTrayIcon(false); }

void TfmContainer::ShowWindowIfHidden() {
  if (!hwnd() || IsWindowVisible(hwnd())) return;
  // Back from the tray (or never shown): the agent must see the call now,
  // in front of whatever is in use.
  form_->Show(false);
  BringToFront(hwnd());
}

void TfmContainer::muShowClick() { ShowWindowIfHidden(); }

void TfmContainer::muExitClick() {
  // Marked as exiting first, so the WM_CLOSE sent next takes FormClose's exit path; SendMessageW
  // returns only after the close is handled.
  view_.SetExiting();
  if (hwnd()) SendMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void TfmContainer::SetTrayIcon(bool shown) {
  // The flag prevents a second add or a delete of an icon that is not there.
  if (shown == trayShown_ || !hwnd()) return;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd();
  nid.uID = kTrayId;
  if (shown) {
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAY_ICON;
    nid.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MAINICON), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    // A host without the program's icon (a test program) shows the system's.
    if (!nid.hIcon) nid.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    lstrcpynW(nid.szTip, kTrayHint, ARRAYSIZE(nid.szTip));
    // Without a notification area (no shell running) the window is still
    // shown again by the next ring; the flag records what was asked.
    Shell_NotifyIconW(NIM_ADD, &nid);
  } else {
    Shell_NotifyIconW(NIM_DELETE, &nid);
  }
  trayShown_ = shown;
}

void TfmContainer::OnTrayMessage(LPARAM lp) {
  switch (LOWORD(lp)) {
    case WM_LBUTTONDBLCLK:
      muShowClick();
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: {
      POINT pt;
      GetCursorPos(&pt);
      // The menu closes again when the pointer leaves it only if our window
      // is the foreground one.
      SetForegroundWindow(hwnd());
      TrackPopupMenu(muTray_, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd(), nullptr);
      // Posting an empty message after the menu gives the window one more message to handle, which
      // lets the menu close properly the next time it opens.
      PostMessageW(hwnd(), WM_NULL, 0, 0);
      break;
    }
  }
}

}  // namespace lark::desktop
