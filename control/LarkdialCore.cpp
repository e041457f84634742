// The control's core: creation and destruction in their fixed order, the
// message window with the 100 ms tick, worker messages and tray icon, the
// line settings, and the automation methods' behaviour.
#include "control/LarkdialCore.h"

#include <windows.h>
#include <shellapi.h>

#include "cloud/core/request.h"  // kDefaultCloudHost, kDefaultCloudPort
#include "common/core/strformat.h"
#include "common/win/com.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/posted_text.h"
#include "common/win/txtlog_win.h"
#include "control/LibraryState.h"
#include "control/ids.h"
#include "control/module.h"

namespace lark {

namespace {

constexpr wchar_t kMsgClass[] = L"TLarkdialMessageWindow";
constexpr char kSection[] = "OstrevoCloud";

void ShowError(const char* utf8) {
  MessageBoxW(nullptr, Utf8ToWide(utf8).c_str(), L"Larkdial", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace

// ---- creation ----

TLarkdialCore::TLarkdialCore(ILarkdialHost& host)
    : host_(host),
      lib_(TLibraryState::Acquire()),
      ports_(std::make_unique<TControlPorts>(*this)),
      machine_(std::make_unique<call::TCallMachine>(ports_->Ports())) {
  ui::WindowArgs args;
  args.instance = ModuleInstance();
  args.className = kMsgClass;
  args.style = WS_POPUP;
  args.exStyle = WS_EX_TOOLWINDOW;
  args.x = args.y = args.width = args.height = 0;
  args.classStyle = 0;
  if (!msgWindow_.Create(args)) throw ComError("cannot create the control's windows");
  RegisterTextWindow(msgWindow_.hwnd());

  // 1. The text log first: everything after it may write lines.
  LogAcquire();
  WriteLog("------ 运行 ------");
  // 2. The call sequence number starts at 0 with the machine.
  FDeviceInitialised = false;
  // 3. Our own windows carry WS_EX_TOOLWINDOW: no taskbar button.
  // 4. and 8. come at the host's next message-loop turn (FinishCreation):
  // the control is ready without the tray icon and the alert window, a host
  // that hides the icon at once (as the desktop program does) never pays
  // for showing it, and no call can come first: the device starts on a
  // posted login answer, which queues behind, and TestRun/TestEvent make
  // the alert window themselves.
  trayWanted_ = true;
  PostMessageW(msgWindow_.hwnd(), WM_FINISH_CREATION, 0, 0);
  // 5. The login state (-1) and both request numbers (0) start with the
  // login sequence.
  // 6. The line settings; a bad settings file is shown, not fatal.
  try {
    LoadLineSettings();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  // 7. The 100 ms tick.
  SetTimer(msgWindow_.hwnd(), TIMER_TICK, TICK_INTERVAL_MS, nullptr);
  ParkAlertWindow();
}

void TLarkdialCore::FinishCreation() {
  if (creationFinished_) return;
  creationFinished_ = true;
  ShowTrayIcon(trayWanted_);
  // 8. The alert window (one for the library), parked off screen.
  EnsureAlertWindow();
}

// ---- destruction ----

void TLarkdialCore::BeginClose() noexcept {
  try {
    LogRelease();
  } catch (...) {
  }
  // Closing the alert window now destroys it instead of hiding it.
  if (TfmWarn* alert = lib_->Alert()) alert->SetClosing(true);
}

TLarkdialCore::~TLarkdialCore() { Teardown(); }

void TLarkdialCore::Teardown() noexcept {
  const HWND msgWnd = msgWindow_.hwnd();
  // Each step on its own: a failure in one must not stop the next.
  try {
    if (msgWnd) KillTimer(msgWnd, TIMER_TICK);
  } catch (...) {
  }
  // A conversation still going on is finished as a hang-up now, and a call
  // still ringing is queued as missed, so that they reach the queues (and
  // are kept in the backlog) rather than being lost with the control.
  try {
    if (machine_) machine_->FinishOnClose();
  } catch (...) {
  }
  // Notifications must not reach a control that is going away.
  UnbindDeviceHandler(this);
  // Only this control holds the state: it is the last one.
  const bool lastControl = lib_.use_count() == 1;
  // The driver is shared by every control in the process: the last one
  // closes it.
  if (lastControl) {
    try {
      Driver().Close();
    } catch (...) {
    }
    lib_->CloseForLastControl();
  } else if (TfmWarn* alert = lib_->Alert()) {
    // Others still use the alert window: it hides again when closed.
    alert->SetClosing(false);
  }
  try {
    ShowTrayIcon(false);
  } catch (...) {
  }
  try {
    if (msgWnd) {
      // Text still queued for this window is freed here, not leaked.
      RetireTextWindow(msgWnd, WM_FIRST_TEXT_MESSAGE, WM_LAST_TEXT_MESSAGE);
      msgWindow_.Destroy();
    }
  } catch (...) {
  }
}

// ---- events ----

void TLarkdialCore::FireEvt(int event, int iParam, const std::string& sParam) noexcept {
  host_.RaiseLDEvent(event, iParam, sParam);
  // The host has heard: now the window work that the notification noted.
  try {
    if (TfmWarn* alert = lib_->Alert()) alert->Flush();
  } catch (...) {
  }
}

// ---- the message window ----

LRESULT TLarkdialCore::TMessageWindow::HandleMessage(UINT msg, WPARAM w, LPARAM l) {
  // Released last: a host that let the control go inside an event handler
  // frees it here, after the message's work (the window procedure touches
  // nothing of this object once this returns).
  const ComPtr<IUnknown> hold(core_.host_.Identity());
  try {
    return core_.OnMessage(msg, w, l);
  } catch (const std::exception& e) {
    // The default error display for window messages.
    ShowError(e.what());
  } catch (...) {
  }
  return 0;
}

LRESULT TLarkdialCore::OnMessage(UINT msg, WPARAM w, LPARAM l) {
  static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  switch (msg) {
    case WM_TIMER:
      if (w == TIMER_TICK) OnStateTick();
      return 0;
    case WM_LOGIN_RESULT: {
      auto text = TakePostedText(l);
      OnLoginResult(w, text ? text.get() : "");
      return 0;
    }
    case WM_LOGOUT_RESULT: {
      auto text = TakePostedText(l);
      OnLogoutResult(w, text ? text.get() : "");
      return 0;
    }
    case WM_LOG_LINE: {
      auto text = TakePostedText(l);
      if (text) WriteLog(text.get());
      return 0;
    }
    case WM_CALLER_INFO: {
      auto text = TakePostedText(l);
      OnCallerInfo(w, text ? text.get() : "");
      return 0;
    }
    case WM_FINISH_CREATION:
      FinishCreation();
      return 0;
    case WM_TRAY_CALLBACK:
      if (l == WM_RBUTTONUP || l == WM_CONTEXTMENU) ShowTrayMenu();
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == IDM_SETUP) ShowSetup();
      return 0;
  }
  if (msg == taskbarCreated && trayShown_) {
    trayShown_ = false;
    ShowTrayIcon(true);
    return 0;
  }
  return DefWindowProcW(msgWindow_.hwnd(), msg, w, l);
}

void TLarkdialCore::OnStateTick() {
  const HWND msgWnd = msgWindow_.hwnd();
  // The timer is held while the tick runs: a handler that pumps messages
  // (a host's event handler) must not get a nested tick.
  KillTimer(msgWnd, TIMER_TICK);
  try {
    TAlertHold hold(lib_);  // a missed call: event 9 first, then the window
    machine_->OnStateTick();
    SuperviseLogin();
  } catch (...) {
    SetTimer(msgWnd, TIMER_TICK, TICK_INTERVAL_MS, nullptr);
    throw;
  }
  if (msgWindow_.hwnd()) SetTimer(msgWnd, TIMER_TICK, TICK_INTERVAL_MS, nullptr);
}

// ---- tray icon ----

void TLarkdialCore::ShowTrayIcon(bool show) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = msgWindow_.hwnd();
  nid.uID = 1;
  if (show) {
    if (trayShown_) return;
    if (!trayIcon_)
      trayIcon_.reset(static_cast<HICON>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                    0)));
    nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    nid.uCallbackMessage = WM_TRAY_CALLBACK;
    nid.hIcon = trayIcon_.get();
    lstrcpynW(nid.szTip, L"岚拓电讯电话助理", ARRAYSIZE(nid.szTip));
    trayShown_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  } else {
    if (!trayShown_) return;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    trayShown_ = false;
  }
}

void TLarkdialCore::ShowTrayMenu() {
  const HWND msgWnd = msgWindow_.hwnd();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, IDM_SETUP, L"设置");
  POINT pt;
  GetCursorPos(&pt);
  SetForegroundWindow(msgWnd);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, msgWnd, nullptr);
  PostMessageW(msgWnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void TLarkdialCore::SetShowTrayIcon(bool show) {
  trayWanted_ = show;
  if (creationFinished_) ShowTrayIcon(trayWanted_);
}

// ---- settings ----

void TLarkdialCore::LoadLineSettings() {
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  FHost = ReadIniString(kSection, "Host", cloud::kDefaultCloudHost);
  FPort = ReadIniInteger(kSection, "Port", cloud::kDefaultCloudPort);
  FLocalInfo.AreaCode = trim(ReadIniString(kSection, "AreaCode", "0755"));
  FLocalInfo.TelLength = ReadIniInteger(kSection, "LocalTelLength", 8);
  int lineType = ReadIniInteger(kSection, "LineType", 0);
  FLineType = lineType == 1 ? 1 : 0;
  if (FLineType == 1) {
    FPrefixDTMF = trim(ReadIniString(kSection, "PrefixDTMF", ""));
    if (FPrefixDTMF.empty()) FLineType = 0;
    FPrefixCID = trim(ReadIniString(kSection, "PrefixCID", ""));
  } else {
    FPrefixDTMF.clear();
    FPrefixCID.clear();
  }
  FExtNoLen = ReadIniInteger(kSection, "ExtNoLen", 0);
  bool enableLog = ReadIniInteger(kSection, "EnableLog", 0) != 0;
  SetDetailLog(enableLog);
  lib_->showDebugDialRule = ReadIniInteger(kSection, "ShowDebugDialRule", 0) != 0;
  WriteLog(Format("Host:%s Port:%d AreaCode:%s LocalTelLength:%d LineType:%s PrefixDTMF:%s PrefixCID:%s "
                  "ExtNoLen:%d EnableLog:%d",
                  FHost.c_str(), FPort, FLocalInfo.AreaCode.c_str(), FLocalInfo.TelLength,
                  FLineType == 0 ? "直线" : "分机", FPrefixDTMF.c_str(), FPrefixCID.c_str(), FExtNoLen,
                  enableLog ? 1 : 0));
}

TLineSettings TLarkdialCore::LineSettings() const {
  TLineSettings v;
  v.Host = FHost;
  v.Port = FPort;
  v.LocalInfo = FLocalInfo;
  v.LineType = FLineType;
  v.PrefixDTMF = FPrefixDTMF;
  v.PrefixCID = FPrefixCID;
  v.ExtNoLen = FExtNoLen;
  return v;
}

void TLarkdialCore::SetLineSettings(const TLineSettings& v) {
  FHost = v.Host;
  FPort = v.Port;
  FLocalInfo = v.LocalInfo;
  FLineType = v.LineType;
  FPrefixDTMF = v.PrefixDTMF;
  FPrefixCID = v.PrefixCID;
  FExtNoLen = v.ExtNoLen;
}

bool TLarkdialCore::ShowDebugDialRule() const { return lib_->showDebugDialRule; }

const dial::TTelRule* TLarkdialCore::DialRule() const { return lib_->telRule.get(); }

void TLarkdialCore::ShowSetup() {
  TfmSysParam& dialog = lib_->EnsureSettingsDialog(ModuleInstance());
  dialog.Bind(this);
  dialog.Open();
}

// ---- automation ----

void TLarkdialCore::TestRun() {
  WriteLog("--TestRun--");
  EnsureAlertWindow();
  WriteDetailLog("--TestRun 1--");
  BindDeviceHandler(this);
  if (!lib_->telRule) PrepareDialRules();
  WriteDetailLog("--TestRun 2--");
  FChannel = MAKELONG(1, 0);
  lib_->EnsureTalkLogWorker(FHost, FPort);
  WriteDetailLog("--TestRun 3--");
  lib_->EnsureVocFileWorker(FHost, FPort);
  WriteDetailLog("--before Enter ST_IDLE--");
  machine_->EnterState(call::TCallState::ST_IDLE);
}

void TLarkdialCore::TestEvent(int32_t teleAction, const std::string& param) {
  if (DetailLog()) WriteDetailLog(Format("TestEvent [%d] %s", int(teleAction), param.c_str()));
  EnsureAlertWindow();
  const call::TTestEventPlan plan = call::PlanTestEvent(teleAction);
  IDeviceHandler* handler = BoundDeviceHandler();
  // Without a bound handler the simulated call has nowhere to go: say so
  // rather than report a success that changed nothing.
  if (plan.hasNotice && !handler)
    throw ComError("TestEvent: no device handler is bound; call TestRun or log in first");
  if (plan.testModeOn) lib_->testMode = true;
  if (plan.hasNotice) handler->OnDeviceEvent(int(plan.notice), 0, param);
  if (plan.park) ParkAlertWindow();
  if (plan.testModeOff) lib_->testMode = false;
}

void TLarkdialCore::SetRingAlert(bool on) {
  lib_->SetRingAlert(on);
}

void TLarkdialCore::SetClientInfo(const std::string& companyName, const std::string& clientName) {
  machine_->SetClientInfo(companyName, clientName);
}

void TLarkdialCore::SetSkinName(const std::string& name) {
  // An unknown name keeps the current look; the host learns it from the log.
  if (!lib_->Skins().SetSkin(name))
    WriteLog("SetSkinName: 没有这个皮肤 " + name);
}

}  // namespace lark
