// The control's core: creation and destruction in their fixed order, the
// event surface (FireEvt and the standard form events), the message window
// with the 100 ms tick, worker messages and tray icon, the line settings,
// and the automation methods and form properties.
#include <windows.h>
#include <olectl.h>
#include <shellapi.h>

#include <memory>

#include "control/FormLarkdial.h"
#include "cloud/core/answer.h"
#include "common/core/strformat.h"
#include "control/ids.h"
#include "control/module.h"
#include "control/shared.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/posted_text.h"
#include "cloud/win/http.h"
#include "cloud/core/request.h"  // kDefaultCloudHost, kDefaultCloudPort
#include "cloud/win/request_workers.h"
#include "common/win/txtlog_win.h"
#include "cloud/win/upload_workers.h"

namespace lark {

namespace {

constexpr wchar_t kFormClass[] = L"TFormLarkdial";
constexpr wchar_t kMsgClass[] = L"TLarkdialMessageWindow";
constexpr char kSection[] = "OstrevoCloud";
constexpr int kFormWidth = 215, kFormHeight = 114;

// Library-wide values, reference counted by the controls.
LibShared* g_shared = nullptr;
int g_sharedRefs = 0;

BOOL VariantToBool(const VARIANT& v, bool& out) {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_BOOL))) return FALSE;
  out = V_BOOL(&t) != VARIANT_FALSE;
  return TRUE;
}

VARIANT_BOOL VB(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

LibShared& AcquireShared() {
  if (!g_shared) {
    // Requests cancelled when the last control went may run again.
    cloud::ProcessHttpCancel().Reset();
    g_shared = new LibShared();
    g_shared->skins = std::make_unique<ui::SkinManager>();
    g_shared->skins->SetSkin("Android OS (internal)");
  }
  ++g_sharedRefs;
  return *g_shared;
}

void ReleaseShared() noexcept {
  if (g_sharedRefs > 0 && --g_sharedRefs == 0) {
    delete g_shared;
    g_shared = nullptr;
  }
}

LibShared& Shared() { return *g_shared; }
LibShared* SharedOrNull() { return g_shared; }

// ---- creation ----

HRESULT TFormLarkdial::Create(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  TFormLarkdial* obj = nullptr;
  try {
    obj = new TFormLarkdial();
    obj->ActiveFormCreate();
    obj->Initialize();
  } catch (const std::exception& e) {
    OutputDebugStringA(e.what());
    if (obj) obj->Release();
    return E_FAIL;
  } catch (...) {
    if (obj) obj->Release();
    return E_FAIL;
  }
  HRESULT hr = obj->QueryInterface(iid, ppv);
  obj->Release();
  return hr;
}

TFormLarkdial::TFormLarkdial() {
  ModuleLock();
  AcquireShared();
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  extent_.cx = MulDiv(kFormWidth, 2540, dpi);
  extent_.cy = MulDiv(kFormHeight, 2540, dpi);
  ports_ = std::make_unique<TControlPorts>(*this);
  machine_ = std::make_unique<call::TCallMachine>(ports_->Ports());
  CreateWindows();
}

void TFormLarkdial::CreateWindows() {
  // Registered whenever missing, and replaced when a class of the name was
  // left by an earlier copy of this library loaded at another address
  // (a host that unloaded and loaded the control again): its procedure
  // would point into freed code.
  auto ensureClass = [](const wchar_t* name, WNDPROC proc, UINT style) {
    WNDCLASSEXW have{sizeof have};
    if (GetClassInfoExW(ModuleInstance(), name, &have)) {
      if (have.lpfnWndProc == proc) return;
      UnregisterClassW(name, ModuleInstance());
    }
    WNDCLASSEXW wc{sizeof wc};
    wc.style = style;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    wc.lpfnWndProc = proc;
    RegisterClassExW(&wc);
  };
  ensureClass(kFormClass, FormProc, CS_DBLCLKS);
  ensureClass(kMsgClass, MsgProc, 0);
  // A tool window while it is not embedded: no taskbar button of its own.
  form_ = CreateWindowExW(WS_EX_TOOLWINDOW, kFormClass, L"FormLarkdial", WS_POPUP | WS_CLIPCHILDREN, 0, 0, kFormWidth,
                          kFormHeight, nullptr, nullptr, ModuleInstance(), this);
  // A hidden top-level tool window rather than a message-only one: it also
  // hears the taskbar's restart broadcast, so the tray icon can come back.
  msgWnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kMsgClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            ModuleInstance(), this);
  if (!form_ || !msgWnd_) throw ComError("cannot create the control's windows");
  RegisterTextWindow(msgWnd_);
  labelFont_ = CreateFontW(-MulDiv(14, 96, 72), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           L"Arial Black");
  FONTDESC fd{sizeof fd, const_cast<LPOLESTR>(L"Tahoma"), {80000, 0}, FW_NORMAL, DEFAULT_CHARSET,
              FALSE, FALSE, FALSE};
  OleCreateFontIndirect(&fd, IID_IFont, reinterpret_cast<void**>(font_.Put()));
}

void TFormLarkdial::ActiveFormCreate() {
  // 1. The text log first: everything after it may write lines.
  LogAcquire();
  WriteLog("------ 运行 ------");
  // 2. The call sequence number starts at 0 with the machine.
  FDeviceInitialised = false;
  // 3. Our own windows already carry WS_EX_TOOLWINDOW: no taskbar button.
  // 4. and 8. come at the host's next message-loop turn (FinishCreation):
  // the control is ready without the tray icon and the alert window, a host
  // that hides the icon at once (as the desktop program does) never pays
  // for showing it, and no call can come first: the device starts on a
  // posted login answer, which queues behind, and TestRun/TestEvent make
  // the alert window themselves.
  trayWanted_ = true;
  PostMessageW(msgWnd_, WM_FINISH_CREATION, 0, 0);
  // 5.
  FLoginState = -1;
  FLoginSeq = FLogoutSeq = 0;
  // 6.
  try {
    LoadLineSettings();
  } catch (const std::exception& e) {
    MessageBoxW(nullptr, Utf8ToWide(e.what()).c_str(), L"Larkdial", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
  // 7.
  SetTimer(msgWnd_, TIMER_TICK, TICK_INTERVAL_MS, nullptr);
}

void TFormLarkdial::FinishCreation() {
  if (creationFinished_) return;
  creationFinished_ = true;
  ShowTrayIcon(trayWanted_);
  // 8. The alert window (one for the library), parked off screen.
  EnsureAlertWindow();
}

void TFormLarkdial::Initialize() {
  // The standard form events are wired through the form's window procedure.
  ParkAlertWindow();
}

// ---- destruction ----

TFormLarkdial::~TFormLarkdial() {
  ActiveFormDestroy();
  Teardown();
  ReleaseShared();
  ModuleUnlock();
}

void TFormLarkdial::ActiveFormDestroy() noexcept {
  try {
    LogRelease();
  } catch (...) {
  }
  // Closing the alert window now destroys it instead of hiding it.
  if (g_shared && g_shared->alert) g_shared->alert->SetClosing(true);
  if (FEvents) FireStandard(DISPID_EV_ONDESTROY);
}

void TFormLarkdial::Teardown() noexcept {
  // Each step on its own: a failure in one must not stop the next.
  try {
    if (msgWnd_) KillTimer(msgWnd_, TIMER_TICK);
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
  const bool lastControl = g_sharedRefs == 1;
  // The driver is shared by every control in the process: the last one
  // closes it.
  if (lastControl) {
    try {
      Driver().Close();
    } catch (...) {
    }
  }
  if (lastControl) {
    // The upload workers send nothing new; their exchanges in flight end
    // (or are cut off) while the windows go.
    try {
      if (g_shared && g_shared->talkLogWorker) g_shared->talkLogWorker->AskToStop();
      if (g_shared && g_shared->vocFileWorker) g_shared->vocFileWorker->AskToStop();
    } catch (...) {
    }
    // The dialog, then the alert window: one each for the library.
    try {
      if (g_shared) g_shared->sysParam.reset();
    } catch (...) {
    }
    try {
      if (g_shared) {
        g_shared->alertView = nullptr;
        g_shared->alert.reset();
      }
    } catch (...) {
    }
    // Then the upload workers: each stops and writes its backlog.
    try {
      if (g_shared) g_shared->talkLogWorker.reset();
    } catch (...) {
    }
    try {
      if (g_shared) g_shared->vocFileWorker.reset();
    } catch (...) {
    }
    // No other request (login, logout, lookup) may keep this library
    // waiting on a server.
    cloud::ProcessHttpCancel().Cancel();
  } else if (g_shared && g_shared->alert) {
    // Others still use the alert window: it hides again when closed.
    g_shared->alert->SetClosing(false);
  }
  try {
    ShowTrayIcon(false);
  } catch (...) {
  }
  try {
    FEvents.Reset();
    clientSite_.Reset();
    inPlaceSite_.Reset();
    adviseHolder_.Reset();
    viewSink_.Reset();
    font_.Reset();
  } catch (...) {
  }
  try {
    if (msgWnd_) {
      // Text still queued for this window is freed here, not leaked.
      RetireTextWindow(msgWnd_, WM_FIRST_TEXT_MESSAGE, WM_LAST_TEXT_MESSAGE);
      SetWindowLongPtrW(msgWnd_, GWLP_USERDATA, 0);
      DestroyWindow(msgWnd_);
      msgWnd_ = nullptr;
    }
    if (form_) {
      SetWindowLongPtrW(form_, GWLP_USERDATA, 0);
      DestroyWindow(form_);
      form_ = nullptr;
    }
  } catch (...) {
  }
  if (labelFont_) DeleteObject(labelFont_);
  if (backBrush_) DeleteObject(backBrush_);
  if (trayIcon_) DestroyIcon(trayIcon_);
}

// ---- events ----

void TFormLarkdial::FireEvt(int event, int iParam, const std::string& sParam) noexcept {
  RaiseLDEvent(event, iParam, sParam);
  // The host has heard: now the window work that the notification noted.
  try {
    if (LibShared* s = SharedOrNull(); s && s->alert) s->alert->Flush();
  } catch (...) {
  }
}

void TFormLarkdial::RaiseLDEvent(int event, int iParam, const std::string& sParam) noexcept {
  if (!FEvents) return;
  try {
    if (DetailLog()) WriteDetailLog(Format("FireEvt %d %d %s", event, iParam, sParam.c_str()));
    ComPtr<IDispatch> sink = FEvents;  // the handler may disconnect
    VARIANT args[3];
    // Positional arguments go in reverse order.
    VariantInit(&args[2]);
    V_VT(&args[2]) = VT_I4;
    V_I4(&args[2]) = event;
    VariantInit(&args[1]);
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = iParam;
    VariantInit(&args[0]);
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = Utf8ToBstr(sParam);
    DISPPARAMS dp{args, nullptr, 3, 0};
    EXCEPINFO ex{};
    UINT argErr = 0;
    HRESULT hr = sink->Invoke(DISPID_EV_ONLDEVENT, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp,
                              nullptr, &ex, &argErr);
    VariantClear(&args[0]);
    if (FAILED(hr)) {
      std::string msg;
      if (hr == DISP_E_EXCEPTION && ex.bstrDescription) msg = BstrToUtf8(ex.bstrDescription);
      else msg = HResultMessage(hr);
      SysFreeString(ex.bstrDescription);
      SysFreeString(ex.bstrSource);
      SysFreeString(ex.bstrHelpFile);
      WriteLog("FireEvt err:" + msg);
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("FireEvt err:") + e.what());
  } catch (...) {
    WriteLog("FireEvt err:");
  }
}

void TFormLarkdial::FireStandard(DISPID id) noexcept {
  if (!FEvents || freezeEvents_) return;
  ComPtr<IDispatch> sink = FEvents;
  DISPPARAMS dp{nullptr, nullptr, 0, 0};
  sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr);
}

void TFormLarkdial::FireKeyPress(short& key) noexcept {
  if (!FEvents || freezeEvents_) return;
  ComPtr<IDispatch> sink = FEvents;
  VARIANT arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_I2 | VT_BYREF;
  V_I2REF(&arg) = &key;
  DISPPARAMS dp{&arg, nullptr, 1, 0};
  sink->Invoke(DISPID_EV_ONKEYPRESS, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr,
               nullptr);
}

// ---- windows ----

LRESULT CALLBACK TFormLarkdial::FormProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<TFormLarkdial*>(cs->lpCreateParams)->form_ = hwnd;
  }
  auto* self = reinterpret_cast<TFormLarkdial*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, w, l);
  try {
    return self->OnFormMessage(msg, w, l);
  } catch (...) {
    return DefWindowProcW(hwnd, msg, w, l);
  }
}

LRESULT TFormLarkdial::OnFormMessage(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(form_, &ps);
      RECT rc;
      GetClientRect(form_, &rc);
      PaintForm(dc, rc);
      EndPaint(form_, &ps);
      FireStandard(DISPID_EV_ONPAINT);
      return 0;
    }
    case WM_LBUTTONUP:
      FireStandard(DISPID_EV_ONCLICK);
      return 0;
    case WM_LBUTTONDBLCLK:
      FireStandard(DISPID_EV_ONDBLCLICK);
      return 0;
    case WM_LBUTTONDOWN:
      if (inPlaceActive_ && !uiActive_) ActivateInPlace(true, nullptr, nullptr);
      return 0;
    case WM_CHAR: {
      short key = short(w);
      FireKeyPress(key);
      if (key == 0) return 0;
      return DefWindowProcW(form_, msg, WPARAM(key), l);
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(form_, msg, w, l);
      InvalidateRect(form_, nullptr, FALSE);
      return r;
    }
  }
  return DefWindowProcW(form_, msg, w, l);
}

void TFormLarkdial::PaintForm(HDC dc, const RECT& rc) {
  COLORREF back = RGB(240, 240, 240);
  OleTranslateColor(color_, nullptr, &back);
  HBRUSH br = CreateSolidBrush(back);
  FillRect(dc, &rc, br);
  DeleteObject(br);
  // Label1: (21, 14), 173 x 30, centred, navy, Arial Black bold.
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT lr{rc.left + MulDiv(21, w, kFormWidth), rc.top + MulDiv(14, h, kFormHeight),
          rc.left + MulDiv(21 + 173, w, kFormWidth), rc.top + MulDiv(14 + 30, h, kFormHeight)};
  HGDIOBJ old = SelectObject(dc, labelFont_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 128));
  DrawTextW(dc, L"Ostrevo Larkdial", -1, &lr, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

LRESULT CALLBACK TFormLarkdial::MsgProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<TFormLarkdial*>(cs->lpCreateParams)->msgWnd_ = hwnd;
  }
  auto* self = reinterpret_cast<TFormLarkdial*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) {
    // Text that reaches a window without its control is still freed.
    if (msg >= WM_FIRST_TEXT_MESSAGE && msg <= WM_LAST_TEXT_MESSAGE && msg != WM_TRAY_CALLBACK)
      TakePostedText(l);
    return DefWindowProcW(hwnd, msg, w, l);
  }
  try {
    return self->OnMsgWindowMessage(msg, w, l);
  } catch (const std::exception& e) {
    // The default error display for window messages.
    MessageBoxW(nullptr, Utf8ToWide(e.what()).c_str(), L"Larkdial", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  } catch (...) {
  }
  return 0;
}

LRESULT TFormLarkdial::OnMsgWindowMessage(UINT msg, WPARAM w, LPARAM l) {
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
      if (LOWORD(w) == IDM_SETUP) muSetupClick();
      return 0;
  }
  if (msg == taskbarCreated && trayShown_) {
    trayShown_ = false;
    ShowTrayIcon(true);
    return 0;
  }
  return DefWindowProcW(msgWnd_, msg, w, l);
}

// ---- tray icon ----

void TFormLarkdial::ShowTrayIcon(bool show) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = msgWnd_;
  nid.uID = 1;
  if (show) {
    if (trayShown_) return;
    if (!trayIcon_)
      trayIcon_ = static_cast<HICON>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    nid.uCallbackMessage = WM_TRAY_CALLBACK;
    nid.hIcon = trayIcon_;
    lstrcpynW(nid.szTip, L"岚拓电讯电话助理", ARRAYSIZE(nid.szTip));
    trayShown_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  } else {
    if (!trayShown_) return;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    trayShown_ = false;
  }
}

void TFormLarkdial::ShowTrayMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, IDM_SETUP, L"设置");
  POINT pt;
  GetCursorPos(&pt);
  SetForegroundWindow(msgWnd_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, msgWnd_, nullptr);
  PostMessageW(msgWnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

// ---- settings ----

void TFormLarkdial::LoadLineSettings() {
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
  if (g_shared) g_shared->showDebugDialRule = ReadIniInteger(kSection, "ShowDebugDialRule", 0) != 0;
  WriteLog(Format("Host:%s Port:%d AreaCode:%s LocalTelLength:%d LineType:%s PrefixDTMF:%s PrefixCID:%s "
                  "ExtNoLen:%d EnableLog:%d",
                  FHost.c_str(), FPort, FLocalInfo.AreaCode.c_str(), FLocalInfo.TelLength,
                  FLineType == 0 ? "直线" : "分机", FPrefixDTMF.c_str(), FPrefixCID.c_str(), FExtNoLen,
                  enableLog ? 1 : 0));
}

// ---- worker answers and the tick ----

void TFormLarkdial::OnStateTick() {
  // The timer is held while the tick runs: a handler that pumps messages
  // (a host's event handler) must not get a nested tick.
  KillTimer(msgWnd_, TIMER_TICK);
  try {
    TAlertHold hold;  // a missed call: event 9 first, then the window
    machine_->OnStateTick();
    SuperviseLogin();
  } catch (...) {
    SetTimer(msgWnd_, TIMER_TICK, TICK_INTERVAL_MS, nullptr);
    throw;
  }
  if (msgWnd_) SetTimer(msgWnd_, TIMER_TICK, TICK_INTERVAL_MS, nullptr);
}




void TFormLarkdial::StartDevice() {
  FLoginState = 1000;
  if (FDeviceInitialised) {
    WriteLog("设备已经初始化，不需要重新初始化");
    return;
  }
  BindDeviceHandler(this);
  PrepareDialRules();
  if (LoadDevice() < 0) return;
  FChannel = MAKELONG(1, 0);
  EnsureTalkLogWorker();
  EnsureVocFileWorker();
  machine_->EnterState(machine_->FDeviceReady ? call::TCallState::ST_IDLE : call::TCallState::ST_WAITDEVICE);
}

// ---- automation methods ----





STDMETHODIMP TFormLarkdial::TestRun(LONG) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    WriteLog("--TestRun--");
    EnsureAlertWindow();
    WriteDetailLog("--TestRun 1--");
    BindDeviceHandler(this);
    if (!Shared().telRule) PrepareDialRules();
    WriteDetailLog("--TestRun 2--");
    FChannel = MAKELONG(1, 0);
    EnsureTalkLogWorker();
    WriteDetailLog("--TestRun 3--");
    EnsureVocFileWorker();
    WriteDetailLog("--before Enter ST_IDLE--");
    machine_->EnterState(call::TCallState::ST_IDLE);
  });
}

STDMETHODIMP TFormLarkdial::TestEvent(LONG TeleAction, BSTR sParam) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    const std::string param = BstrToUtf8(sParam);
    if (DetailLog()) WriteDetailLog(Format("TestEvent [%d] %s", int(TeleAction), param.c_str()));
    EnsureAlertWindow();
    const call::TTestEventPlan plan = call::PlanTestEvent(TeleAction);
    IDeviceHandler* handler = BoundDeviceHandler();
    // Without a bound handler the simulated call has nowhere to go: say so
    // rather than report a success that changed nothing.
    if (plan.hasNotice && !handler)
      throw ComError("TestEvent: no device handler is bound; call TestRun or log in first");
    if (plan.testModeOn) Shared().testMode = true;
    if (plan.hasNotice) handler->OnDeviceEvent(int(plan.notice), 0, param);
    if (plan.park) ParkAlertWindow();
    if (plan.testModeOff) Shared().testMode = false;
  });
}

STDMETHODIMP TFormLarkdial::SetRingAlert(VARIANT RingAlert) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    bool on = false;
    if (!VariantToBool(RingAlert, on)) throw ComError("SetRingAlert: the value is not a Boolean");
    if (g_shared) {
      g_shared->ringAlert = on;
      if (g_shared->alert) g_shared->alert->SetAlertEnabled(on);
    }
  });
}

STDMETHODIMP TFormLarkdial::SetClientInfo(BSTR CompanyName, BSTR ClientName) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    machine_->SetClientInfo(BstrToUtf8(CompanyName), BstrToUtf8(ClientName));
  });
}

STDMETHODIMP TFormLarkdial::SetShowTrayicon(VARIANT_BOOL show) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    trayWanted_ = show != VARIANT_FALSE;
    if (creationFinished_) ShowTrayIcon(trayWanted_);
  });
}

STDMETHODIMP TFormLarkdial::ShowForm(LONG FormID) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    if (FormID == 1) muSetupClick();
  });
}

STDMETHODIMP TFormLarkdial::SetSkinName(BSTR SkinName) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    const std::string name = BstrToUtf8(SkinName);
    // An unknown name keeps the current look; the host learns it from the log.
    if (g_shared && g_shared->skins && !g_shared->skins->SetSkin(name))
      WriteLog("SetSkinName: 没有这个皮肤 " + name);
  });
}

STDMETHODIMP TFormLarkdial::LoadSetup() {
  return ComBoundary(IID_IFormLarkdial, [&] { LoadLineSettings(); });
}

// ---- standard form properties ----

#define LARK_CHECK_PTR(p) \
  if (!(p)) return E_POINTER

// Form properties kept as values: nothing in the window depends on them.
#define LARK_STORED_BOOL_PROPERTY(Name, field)                 \
  STDMETHODIMP TFormLarkdial::get_##Name(VARIANT_BOOL* v) {    \
    LARK_CHECK_PTR(v);                                          \
    *v = VB(field);                                             \
    return S_OK;                                                \
  }                                                             \
  STDMETHODIMP TFormLarkdial::put_##Name(VARIANT_BOOL v) {      \
    field = v != 0;                                             \
    return S_OK;                                                \
  }

STDMETHODIMP TFormLarkdial::get_Visible(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  // The form's own flag: a shown control in a container not shown yet is
  // still visible to its host.
  *v = VB(form_ && (GetWindowLongPtrW(form_, GWL_STYLE) & WS_VISIBLE));
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_Visible(VARIANT_BOOL v) {
  if (form_) ShowWindow(form_, v ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(AutoScroll, autoScroll_)
LARK_STORED_BOOL_PROPERTY(AutoSize, autoSize_)
STDMETHODIMP TFormLarkdial::get_AxBorderStyle(TxActiveFormBorderStyle* v) {
  LARK_CHECK_PTR(v);
  *v = borderStyle_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_AxBorderStyle(TxActiveFormBorderStyle v) {
  if (v < afbNone || v > afbRaised) return E_INVALIDARG;
  borderStyle_ = v;
  ApplyBorderStyle();
  return S_OK;
}

void TFormLarkdial::ApplyBorderStyle() {
  if (!form_) return;
  LONG_PTR style = GetWindowLongPtrW(form_, GWL_STYLE) & ~WS_BORDER;
  LONG_PTR ex = GetWindowLongPtrW(form_, GWL_EXSTYLE) & ~(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME);
  switch (borderStyle_) {
    case afbSingle: style |= WS_BORDER; break;
    case afbSunken: ex |= WS_EX_CLIENTEDGE; break;
    case afbRaised: ex |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE; break;
    default: break;
  }
  SetWindowLongPtrW(form_, GWL_STYLE, style);
  SetWindowLongPtrW(form_, GWL_EXSTYLE, ex);
  SetWindowPos(form_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

STDMETHODIMP TFormLarkdial::get_Caption(BSTR* v) {
  LARK_CHECK_PTR(v);
  int n = form_ ? GetWindowTextLengthW(form_) : 0;
  std::wstring w(n + 1, L'\0');
  if (n) GetWindowTextW(form_, &w[0], n + 1);
  *v = SysAllocStringLen(w.c_str(), UINT(n));
  return *v ? S_OK : E_OUTOFMEMORY;
}
STDMETHODIMP TFormLarkdial::put_Caption(BSTR v) {
  if (form_) SetWindowTextW(form_, v ? v : L"");
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_Color(OLE_COLOR* v) {
  LARK_CHECK_PTR(v);
  *v = color_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_Color(OLE_COLOR v) {
  COLORREF c;
  if (FAILED(OleTranslateColor(v, nullptr, &c))) return CTL_E_INVALIDPROPERTYVALUE;
  color_ = v;
  if (form_) InvalidateRect(form_, nullptr, TRUE);
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_Font(IFontDisp** v) {
  LARK_CHECK_PTR(v);
  *v = nullptr;
  if (!font_) return S_OK;
  return font_->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(v));
}
STDMETHODIMP TFormLarkdial::put_Font(IFontDisp* v) {
  if (!v) return E_POINTER;
  ComPtr<IFont> f;
  if (FAILED(v->QueryInterface(IID_IFont, reinterpret_cast<void**>(f.Put())))) return E_INVALIDARG;
  // Like a form's font property: the value is copied, not shared.
  ComPtr<IFont> copy;
  if (FAILED(f->Clone(copy.Put()))) return E_FAIL;
  font_ = copy;
  if (form_) {
    HFONT hf = nullptr;
    if (SUCCEEDED(font_->get_hFont(&hf))) SendMessageW(form_, WM_SETFONT, WPARAM(hf), TRUE);
  }
  return S_OK;
}
STDMETHODIMP TFormLarkdial::putref_Font(IFontDisp** v) {
  if (!v) return E_POINTER;
  return put_Font(*v);
}
LARK_STORED_BOOL_PROPERTY(KeyPreview, keyPreview_)
STDMETHODIMP TFormLarkdial::get_PixelsPerInch(LONG* v) {
  LARK_CHECK_PTR(v);
  *v = pixelsPerInch_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_PixelsPerInch(LONG v) {
  if (v <= 0) return E_INVALIDARG;
  pixelsPerInch_ = v;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_PrintScale(TxPrintScale* v) {
  LARK_CHECK_PTR(v);
  *v = printScale_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_PrintScale(TxPrintScale v) {
  if (v < poNone || v > poPrintToFit) return E_INVALIDARG;
  printScale_ = v;
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(Scaled, scaled_)
STDMETHODIMP TFormLarkdial::get_Active(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  HWND f = GetFocus();
  *v = VB(form_ && f && (f == form_ || IsChild(form_, f)));
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(DropTarget, dropTarget_)
STDMETHODIMP TFormLarkdial::get_HelpFile(BSTR* v) {
  LARK_CHECK_PTR(v);
  *v = Utf8ToBstr(helpFile_);
  return *v ? S_OK : E_OUTOFMEMORY;
}
STDMETHODIMP TFormLarkdial::put_HelpFile(BSTR v) {
  helpFile_ = BstrToUtf8(v);
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(ScreenSnap, screenSnap_)
STDMETHODIMP TFormLarkdial::get_SnapBuffer(LONG* v) {
  LARK_CHECK_PTR(v);
  *v = snapBuffer_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_SnapBuffer(LONG v) {
  snapBuffer_ = v;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_DoubleBuffered(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  *v = VB(doubleBuffered_);
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_DoubleBuffered(VARIANT_BOOL v) {
  doubleBuffered_ = v != 0;
  if (form_) {
    LONG_PTR ex = GetWindowLongPtrW(form_, GWL_EXSTYLE);
    SetWindowLongPtrW(form_, GWL_EXSTYLE, doubleBuffered_ ? (ex | WS_EX_COMPOSITED) : (ex & ~WS_EX_COMPOSITED));
  }
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_AlignDisabled(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  *v = VARIANT_FALSE;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_VisibleDockClientCount(LONG* v) {
  LARK_CHECK_PTR(v);
  *v = 0;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_Enabled(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  *v = VB(form_ && IsWindowEnabled(form_));
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_Enabled(VARIANT_BOOL v) {
  if (form_) EnableWindow(form_, v ? TRUE : FALSE);
  return S_OK;
}

}  // namespace lark
