/*
 * Runs the login window: first an update check, then an enterprise request, then an application
 * login, and last the control's agent login. Worker threads do each HTTP request and post the
 * resulting text back to a window; failures of the two login requests always go to the handle kept
 * in g_loginWindow. StartUp must come after Create. The update check ends in GoOnToLogin through
 * its answer or its time limit, whichever comes first, or it starts the updater and closes the
 * window. Handlers are chained: a login press reaches OnAppUrlResult, then RequestAppLogin, then
 * OnAppLoginResult, then the control's LoginAgent. ControlLoginResult then hides the window and
 * calls the program's hooks.
 */
#include "desktop/uMain.h"

#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <vector>

#include "cloud/win/http.h"
#include "common/core/strformat.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/posted_text.h"
#include "control/core/ldevents.h"
#include "desktop/core/update.h"
#include "desktop/resource.h"
#include "updating/win/fileversion.h"

namespace lark::desktop {
namespace {

using namespace ui::table;

constexpr const char* kCaption = "用户登录";
constexpr const char* kMessageCaption = "Pellmark";
constexpr ui::Color kTitleBlue = 8740410;

// Creation order is the focus order: the password field first, so the
// cursor starts there.
const ControlDef kControls[] = {
    {"Image1", Kind::Image, 0, {12, 84, 48, 48}},
    {"ePSW", Kind::Edit, 0, {150, 134, 170, 22}, "", kSkin, kSkin, nullptr, 0, false, Align::Left, ui::kPassword},
    {"eUserID", Kind::Edit, 0, {150, 102, 170, 22}, "1001"},
    {"eCompanyID", Kind::Edit, 0, {150, 70, 170, 22}, "10000"},
    {"btnLogin", Kind::Button, 0, {90, 172, 95, 28}, "登   录", kSkin, kSkin, nullptr, 0, false, Align::Center,
     ui::kDefault},
    {"btnCancel", Kind::Button, 0, {200, 172, 95, 28}, "取  消", kSkin, kSkin, nullptr, 0, false, Align::Center,
     ui::kCancel},
    {"lbTitle", Kind::Label, 0, {16, 12, 150, 32}, "用户登录", kTitleBlue, kTransparent, nullptr, 18, true},
    {"lbProduct", Kind::Label, 0, {180, 8, 190, 24}, "岚拓云座席", kTitleBlue, kTransparent, nullptr, 14, true,
     Align::Right},
    {"lbPlatform", Kind::Label, 0, {150, 34, 220, 18}, "企业云通讯SAAS应用平台", kTitleBlue, kTransparent, nullptr, 9,
     false, Align::Right},
    {"Bevel1", Kind::Line, 0, {8, 58, 370, 2}},
    {"lbCompanyID", Kind::Label, 0, {66, 73, 80, 18}, "企业账号", kSkin, kTransparent, nullptr, 0, false,
     Align::Right},
    {"lbUserID", Kind::Label, 0, {66, 105, 80, 18}, "用户账号", kSkin, kTransparent, nullptr, 0, false, Align::Right},
    {"lbPSW", Kind::Label, 0, {66, 137, 80, 18}, "密码", kSkin, kTransparent, nullptr, 0, false, Align::Right},
    {"lbLoginNotice", Kind::Label, 0, {8, 214, 370, 20}, "", kSkin, kTransparent, nullptr, 0, false, Align::Center},
};

// Set in Create and cleared on WM_DESTROY; worker threads read it when a login request fails.
HWND g_loginWindow = nullptr;

// Only the millisecond field of local time, 0 to 999, which the URL builders receive.
int CurrentMillisecond() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st.wMilliseconds;
}

// Encoder handed to the URL builders: UTF-8 text becomes the system ANSI code page.
std::string Wire(std::string_view utf8) { return Utf8ToAcp(utf8); }

// kind 1 is the enterprise request, 2 the application login and 3 the update check, as
// TTrdGetAppURL's callers use them.
struct Job {
  int kind;
  std::string address;
  HWND window;
};

// The update check's exchange is bounded, so that its thread ends soon
// after the login window has stopped waiting for it.
cloud::THttpOptions UpdateCheckOptions() {
  // Per-phase limits in milliseconds, 3000 + 3000 + 3000 + 5000 across the four phases, and a body
  // cap of 1 << 20 = 1,048,576 bytes.
  cloud::THttpOptions o;
  o.resolveMs = 3000;
  o.connectMs = 3000;
  o.sendMs = 3000;
  o.receiveMs = 5000;
  o.maxBody = 1u << 20;
  return o;
}

DWORD WINAPI WorkerMain(LPVOID arg) {
  // The thread owns the job from here, so it is freed on every return path.
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  // CoUninitialize is called later only when this succeeded, keeping the calls paired.
  const bool comOk = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  try {
    if (job->kind == 3) {
      // The update check answers its own window, success or not; a status
      // other than 200 is a failure of the request, with its number.
      const cloud::THttpResponse r = cloud::HttpExchange("POST", job->address, {}, {}, UpdateCheckOptions());
      if (!r.ok) {
        // An empty error text is replaced so the window always gets some description.
        PostText(job->window, WM_UPGRADE_RESULT, 0, r.error.empty() ? std::string("HTTP 请求失败") : r.error);
      } else if (r.status != 200) {
        PostText(job->window, WM_UPGRADE_RESULT, 0, Format("HTTP 状态 %lu", static_cast<unsigned long>(r.status)));
      } else {
        PostText(job->window, WM_UPGRADE_RESULT, 1, cloud::DecodeBody(r.body, r.contentType));
      }
    } else {
      const cloud::THttpText r = cloud::HttpPostText(job->address);
      // Code 1 is success: the enterprise answer goes to WM_APPURL_RESULT and the application
      // login answer to WM_APPLOGIN_RESULT.
      if (r.code == 1) {
        PostText(job->window, job->kind == 1 ? WM_APPURL_RESULT : WM_APPLOGIN_RESULT, 1, r.text);
      } else {
        // A failure of either login request goes to the login window as WM_APPURL_RESULT with 0,
        // so OnAppUrlResult's failure path handles both.
        PostText(g_loginWindow, WM_APPURL_RESULT, 0, r.text.empty() ? std::string("HTTP 请求失败") : r.text);
      }
    }
  } catch (const std::exception& e) {
    // Exceptions follow the same routing: update-check errors go to its own window, login errors
    // to the login window.
    PostText(job->kind == 3 ? job->window : g_loginWindow, job->kind == 3 ? WM_UPGRADE_RESULT : WM_APPURL_RESULT, 0,
             e.what());
  } catch (...) {
    PostText(job->kind == 3 ? job->window : g_loginWindow, job->kind == 3 ? WM_UPGRADE_RESULT : WM_APPURL_RESULT, 0,
             "HTTP 请求异常");
  }
  if (comOk) CoUninitialize();
  return 0;
}

}  // namespace

HWND LoginWindowHandle() { return g_loginWindow; }

bool TTrdGetAppURL(int kind, std::string address, HWND window) {
  // The thread frees the job; if the thread cannot start, it is deleted here instead.
  auto* job = new Job{kind, std::move(address), window};
  HANDLE h = CreateThread(nullptr, 0, WorkerMain, job, 0, nullptr);
  if (!h) {
    delete job;
    return false;
  }
  // Nobody waits on the thread, so its handle is closed at once and the thread runs on detached.
  CloseHandle(h);
  return true;
}

static bool RunThroughShell(const std::string& file, const std::string& parameters) {
  // A shell that cannot start the updater (a missing LDUpgrade.exe) must
  // not end this program at every start; whether the updater then gets on
  // is its own to report.
  const HINSTANCE r = ShellExecuteW(nullptr, nullptr, Utf8ToWide(file).c_str(), Utf8ToWide(parameters).c_str(),
                                    nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success with a value above 32; ERROR_FILE_NOT_FOUND (2), for example,
  // returns false.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

TmForm::TmForm(HINSTANCE instance, TLoginSession& session, IControlHost& control, ILogSink& log)
    : instance_(instance), session_(session), control_(control), log_(log), form_(std::make_unique<ui::Form>()) {
  // The three posted-result messages are handled and return 0; everything else returns nullopt and
  // gets default processing.
  form_->onMessage = [this](UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    switch (msg) {
      case WM_APPURL_RESULT: OnAppUrlResult(wp, lp); return 0;
      case WM_APPLOGIN_RESULT: OnAppLoginResult(lp); return 0;
      case WM_UPGRADE_RESULT: OnUpgradeResult(wp, lp); return 0;
      case WM_DESTROY:
        // No worker can post here any more, and blocks already queued are
        // freed with the window.
        RetireTextWindow(hwnd(), WM_LOGIN_FIRST, WM_LOGIN_LAST);
        if (g_loginWindow == hwnd()) g_loginWindow = nullptr;
        // Falls through to default processing so the window is still destroyed normally.
        break;
    }
    return std::nullopt;
  };
  form_->onDestroyed = [this] {
    if (onClosed) {
      // A copy is called, so the running function stays alive even if the hook reassigns onClosed.
      auto fn = onClosed;
      ui::Guarded("login window closed", fn);
    }
  };
  programDir = ModuleDir(nullptr);
  programFile = ModuleFilePath(nullptr);
  // Replaceable so a host can start the updater another way.
  runUpdater = RunThroughShell;
}

TmForm::~TmForm() { form_->Destroy(); }

// Safe to call before form_ exists.
HWND TmForm::hwnd() const { return form_ ? form_->hwnd() : nullptr; }
ui::Form& TmForm::form() { return *form_; }

bool TmForm::Create() {
  const auto def = ui::FormDef::Dialog(kCaption, 386, 247, L"LarkdialLogin");
  // No owner window: this is a top-level dialog.
  if (!form_->Create(instance_, nullptr, def, kControls)) {
    ui::ReportError("TmForm", "the login window could not be created");
    return false;
  }
  form_->dragByClient = true;
  // A program without the picture (a test host) just shows none.
  form_->SetImageResource("Image1", instance_, IDB_LOGIN);
  // The handle is recorded and registered before any request can start, so worker posts have a
  // valid target.
  g_loginWindow = hwnd();
  RegisterTextWindow(hwnd());
  form_->SetText("lbLoginNotice", "");
  form_->OnClick("btnLogin", [this] { btnLoginClick(); });
  // Posting WM_CLOSE sends Cancel through the normal close path, which ends in WM_DESTROY and
  // onDestroyed.
  form_->OnClick("btnCancel", [this] { PostMessageW(hwnd(), WM_CLOSE, 0, 0); });
  return true;
}

void TmForm::PrepareLogin() {
  // Only a missing settings file triggers first-run setup; an unreadable one does not.
  if (GetFileAttributesW(Utf8ToWide(IniFilePath()).c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (onFirstRunSetup) {
      ui::Guarded("first-run setup", onFirstRunSetup);
    } else {
      Log("Larkdial.ini 不存在: 设置窗口尚未提供, 按默认设置继续");
    }
  }
  // A server already set by the update answer is kept; the settings are read only when none is
  // set.
  if (host_.empty()) {
    host_ = ReadIniString("OstrevoCloud", "Host", kDefaultCloudHost);
    port_ = ReadIniInteger("OstrevoCloud", "Port", kDefaultCloudPort);
  }
  urlAppLogin_ = ReadIniString("Pellmark", "urlAPPLogin", "");
  form_->SetText("eCompanyID", ReadIniString("Pellmark", "Company", ""));
  form_->SetText("eUserID", ReadIniString("Pellmark", "User", ""));
  // Re-enables the button that StartUp disabled during the update check.
  form_->SetEnabled("btnLogin", true);
}

void TmForm::StartUp() {
  // The update answer comes from the server in the settings; the login then
  // uses the server the answer names.
  const std::string host = ReadIniString("OstrevoCloud", "Host", kDefaultCloudHost);
  const int port = ReadIniInteger("OstrevoCloud", "Port", kDefaultCloudPort);
  const std::string address = "http://" + host + ":" + std::to_string(port) + "/UpgradeInfo.aspx";
  // Logging in is blocked until the check ends through its answer or its time limit.
  form_->SetEnabled("btnLogin", false);
  if (!TTrdGetAppURL(3, address, hwnd())) {
    Log("无法启动更新检查线程, 跳过更新检查");
    GoOnToLogin();
    return;
  }
  // Set only after the thread starts. The answer and the time limit each clear it, and the first
  // to arrive wins.
  updatePending_ = true;
  // A slow server must not hold the login window: past the limit the login
  // goes on, and the answer, should it still come, is dropped.
  updateLimit_.Start(hwnd(), UINT(updateCheckLimitMs > 0 ? updateCheckLimitMs : 1), [this] {
    updateLimit_.Stop();
    if (!updatePending_) return;
    updatePending_ = false;
    Log(Format("更新检查 %d 毫秒内没有结果, 跳过", updateCheckLimitMs));
    GoOnToLogin();
  });
}

void TmForm::OnUpgradeResult(WPARAM wp, LPARAM lp) {
  // The posted text is taken first, so its block is freed even when the answer is ignored.
  const std::unique_ptr<char[]> text = TakePostedText(lp);
  if (!updatePending_) {
    Log("更新应答来得太晚, 已忽略");
    return;
  }
  updatePending_ = false;
  updateLimit_.Stop();
  if (wp != 1) {
    Log("更新检查失败, 跳过: " + std::string(text ? text.get() : ""));
    GoOnToLogin();
    return;
  }
  HandleUpdateAnswer(text ? text.get() : "");
}

void TmForm::GoOnToLogin() {
  // The fields stay usable during the check; PrepareLogin fills them from
  // the settings, but what the agent typed meanwhile, and where the caret
  // was, stay.
  struct Typed {
    const char* name;
    std::string text;
    DWORD selStart = 0, selEnd = 0;
  };
  std::vector<Typed> typed;
  for (const char* name : {"eCompanyID", "eUserID"}) {
    // Only fields the user edited, by the edit control's modify flag, are saved.
    if (!form_->Modified(name)) continue;
    Typed t{name, form_->Text(name)};
    SendMessageW(form_->Handle(name), EM_GETSEL, reinterpret_cast<WPARAM>(&t.selStart),
                 reinterpret_cast<LPARAM>(&t.selEnd));
    typed.push_back(std::move(t));
  }
  PrepareLogin();
  for (const Typed& t : typed) {
    if (form_->Text(t.name) != t.text) form_->SetText(t.name, t.text);
    const HWND edit = form_->Handle(t.name);
    // The flag is set again, so a later call still treats the text as typed.
    SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
    SendMessageW(edit, EM_SETSEL, t.selStart, t.selEnd);
  }
}

void TmForm::HandleUpdateAnswer(const std::string& answer) {
  // The installed version of each file is read from disk for the comparison.
  const TUpdateOutcome out = DecideUpdate(answer, programDir, [](const std::string& path) {
    return updating::GetFileVersion(path);
  });
  if (!out.notice.empty()) Log("更新检查: " + out.notice + ", 不升级");
  for (const std::string& path : out.ignored) Log("更新检查: 文件路径不在程序目录内, 不升级: " + path);
  // The server named in the answer replaces host_/port_ before GoOnToLogin, and PrepareLogin then
  // keeps it.
  if (out.hasServer) {
    host_ = out.host;
    port_ = out.port;
  } else if (out.state == 1000) {
    Log("更新应答没有可用的 urlRealHostIP/urlRealHostPort, 使用设置中的服务器");
  }
  if (out.action == TUpdateOutcome::GoOn) {
    GoOnToLogin();
    return;
  }
  bool started = false;
  try {
    // With no runUpdater set, started stays false and the login goes on.
    started = runUpdater && runUpdater(programDir + "LDUpgrade.exe", HandOverCommandLine(programFile, answer));
  } catch (const std::exception& e) {
    MessageBoxText(e.what());
  }
  if (!started) {
    Log("无法启动 " + programDir + "LDUpgrade.exe, 不升级");
    GoOnToLogin();
    return;
  }
  // Once the updater has started, the login window closes instead of logging in.
  if (hwnd()) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void TmForm::Show() {
  form_->Show(true);
  // Focus goes to the password field, the one usually still empty.
  form_->Focus("ePSW");
}

void TmForm::btnLoginClick() {
  const std::string company = form_->Text("eCompanyID");
  try {
    // Company and user are saved before any request, so they are kept even if the login fails.
    WriteIniString("Pellmark", "Company", company);
    WriteIniString("Pellmark", "User", form_->Text("eUserID"));
  } catch (const std::exception& e) {
    // A settings file the system refuses to write stops the press here.
    MessageBoxText(e.what());
    return;
  }
  // Uses host_ and port_ as set by the update answer or the settings; the answer arrives in
  // OnAppUrlResult.
  const std::string address = BuildEnterpriseUrl(host_, port_, company, CurrentMillisecond(), Wire);
  if (!TTrdGetAppURL(1, address, hwnd())) ShowLoginError("无法启动登录请求线程");
}

void TmForm::RequestAppLogin() {
  TLoginSession& s = session_;
  // The first listed application is used, or 0 when the enterprise answer listed none.
  const int32_t appId = s.apps.empty() ? 0 : s.apps.front().AppId;
  const std::string address = BuildAppLoginUrl(AppLoginBase(urlAppLogin_, s), s.EnterpriseID, CurrentMillisecond(),
                                               form_->Text("eUserID"), form_->Text("ePSW"), appId, Wire);
  Log(address);
  if (!TTrdGetAppURL(2, address, hwnd())) ShowLoginError("无法启动登录请求线程");
}

void TmForm::OnAppUrlResult(WPARAM wp, LPARAM lp) {
  const std::unique_ptr<char[]> text = TakePostedText(lp);
  // wp is 0 for every failure of either login request, because the worker routes them all here.
  if (wp != 1) {
    // The description is not shown: the control's line settings dialog
    // lets the agent correct the server.
    NetworkFailure();
    return;
  }
  const TEnterpriseOutcome out = HandleEnterpriseAnswer(text ? text.get() : "", session_, urlAppLogin_);
  switch (out.action) {
    case TEnterpriseOutcome::Error:
      ShowLoginError(out.error);
      break;
    case TEnterpriseOutcome::AppLogin:
      RequestAppLogin();
      break;
    case TEnterpriseOutcome::Nothing:
      Log("企业应答没有应用");
      break;
  }
}

void TmForm::OnAppLoginResult(LPARAM lp) {
  const std::unique_ptr<char[]> text = TakePostedText(lp);
  const TAppLoginOutcome out = HandleAppLoginAnswer(text ? text.get() : "", session_);
  // Each message is shown in its own box before the outcome is acted on.
  for (const std::string& m : out.messages) MessageBoxText(m);
  if (out.action == TAppLoginOutcome::LoginAgent) {
    // Starts the control's login with the typed account and password; its answer is handled later,
    // not here.
    control_.LoginAgent(form_->Text("eUserID"), form_->Text("ePSW"));
  } else {
    ShowLoginError(out.error);
  }
}

void TmForm::NetworkFailure() {
  form_->Hide();
  if (IFormLarkdial* ctl = control_.Control()) {
    // Failures are the control's to log; the program ends either way.
    HRESULT hr = ctl->TestRun(0);
    if (FAILED(hr)) Log(Format("TestRun: 0x%08lX", static_cast<unsigned long>(hr)));
    // Window handles are checked before use because the window may close while the modal dialog is
    // open.
    hr = ctl->ShowForm(call::form::kLineSettings);  // modal: returns when the dialog has closed
    if (FAILED(hr)) Log(Format("ShowForm: 0x%08lX", static_cast<unsigned long>(hr)));
  } else {
    MessageBoxText("电话控件未创建, 无法打开线路设置");
  }
  if (hwnd()) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void TmForm::ControlLoginResult(int code, const std::string& text) {
  // The notice shows the text whatever the code; only an accepted login goes further.
  form_->SetText("lbLoginNotice", text);
  if (code != call::login::kAccepted) return;
  if (!ApplyControlLoginAnswer(text, session_)) {
    // The control is logged in but its answer names no pages; the window
    // stays with the answer in the notice line.
    Log("坐席登录应答无法读取: " + text);
    return;
  }
  form_->Hide();
  // Hooks run in order: prepare, open the business page, then show the main window.
  if (onPrepareAfterLogin) ui::Guarded("PrepareAfterLogin", onPrepareAfterLogin);
  else Log("PrepareAfterLogin: 业务网页外壳尚未提供");
  if (onOpenBusinessPage) ui::Guarded("OpenBusinessPage", onOpenBusinessPage);
  else Log("OpenBusinessPage: 业务网页外壳尚未提供");
  if (onShowMain) ui::Guarded("show main window", onShowMain);
}

void TmForm::ShowLoginError(const std::string& text) {
  // Hidden while the box is up, then shown again with the notice cleared for another try.
  form_->Hide();
  MessageBoxText(text);
  form_->SetText("lbLoginNotice", "");
  form_->Show(true);
}

void TmForm::MessageBoxText(const std::string& text) {
  // Owned by the login window when it still exists; hwnd() may be null after it is destroyed.
  MessageBoxW(hwnd(), Utf8ToWide(text).c_str(), Utf8ToWide(kMessageCaption).c_str(), MB_OK);
}

void TmForm::Log(const std::string& line) { log_.Log(line); }

}  // namespace lark::desktop
