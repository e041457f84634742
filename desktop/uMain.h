// TmForm: the enterprise login window, the first window of Pellmark.exe and
// the one whose closing ends it. Stage 1 (enterprise request 1021) and
// stage 2 (application login 2001) run on TTrdGetAppURL threads; stage 3 is
// the control's own login, started through the main window's LoginAgent and
// reported back through its OnLoginResult hook.
//
// Contract
// - Single thread: created, used and destroyed on the program's window
//   thread. The workers touch nothing of it: each posts exactly one
//   message whose LParam is heap text (win/posted_text.h) that the handler
//   here takes and frees on every path.
// - The session values go to the session it is given (core/login.h),
//   which the application object owns.
// - It sees the rest of the program only as the control host and the log
//   sink it is given, and through the hooks below, which the application
//   object sets; an empty hook does nothing (and says so in the log).
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/ui/form.h"
#include "common/ui/timer.h"
#include "desktop/core/login.h"
#include "desktop/messages.h"
#include "desktop/ports.h"

namespace lark::desktop {

// The login window's handle, where a worker's failure goes.
HWND LoginWindowHandle();

// One request of stage 1 (kind 1) or stage 2 (kind 2), or the update
// check (kind 3, answered with WM_UPGRADE_RESULT to `window` itself), on a
// thread of its own; false when the thread cannot be started.
bool TTrdGetAppURL(int kind, std::string address, HWND window);

class TmForm {
 public:
  TmForm(HINSTANCE instance, TLoginSession& session, IControlHost& control, ILogSink& log);
  ~TmForm();
  TmForm(const TmForm&) = delete;
  TmForm& operator=(const TmForm&) = delete;

  // FormCreate: the window (hidden) and its controls.
  bool Create();
  // Settings and the first-run setup window.
  void PrepareLogin();
  // The program's start: asks the configured cloud for the update answer
  // (POST /UpgradeInfo.aspx) and hands it to HandleUpdateAnswer; the login
  // button waits until PrepareLogin has run. The check never keeps the
  // agent out: a request that fails (network, HTTP status other than 200)
  // or gets no answer within updateCheckLimitMs is logged and PrepareLogin
  // follows with the configured server; a late answer is dropped.
  void StartUp();
  // The update answer: a hand-over to LDUpgrade.exe (then this window
  // closes) when the updater accepts the answer and a file is newer;
  // otherwise the login goes on, with the server the answer names. An
  // answer that is no usable update answer is logged, never shown.
  void HandleUpdateAnswer(const std::string& answer);
  void Show();

  HWND hwnd() const;
  ui::Form& form();

  void btnLoginClick();
  void RequestAppLogin();
  // Stage 3: every event 11 of the control and LoginAgent's notices.
  void ControlLoginResult(int code, const std::string& text);
  void ShowLoginError(const std::string& text);

  // Server and override as PrepareLogin read them.
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }

  // ---- hooks to other parts of the program ----
  // The setup window, shown modally without border icons when Larkdial.ini
  // is missing at start-up; it creates the file when the agent saves.
  std::function<void()> onFirstRunSetup;
  // The web shell after the control login: menus and pages of the
  // application (PrepareAfterLogin), then the business page
  // (OpenBusinessPage); then the main window is shown (onShowMain).
  std::function<void()> onPrepareAfterLogin, onOpenBusinessPage, onShowMain;
  // After the window is destroyed: the program ends (main.cpp quits its
  // message loop).
  std::function<void()> onClosed;
  // The installation the update check compares and where LDUpgrade.exe is
  // (ending in '\\'), and this program's file: both from the module unless
  // set.
  std::string programDir, programFile;
  // Runs the updater; by default the Windows shell with its default verb,
  // no working directory, a normal window. False when it did not start
  // (then the login goes on instead of ending the program).
  std::function<bool(const std::string& file, const std::string& parameters)> runUpdater;
  // How long the login window waits for the update answer at most.
  int updateCheckLimitMs = 6000;

 private:

  void OnAppUrlResult(WPARAM wp, LPARAM lp);
  void OnAppLoginResult(LPARAM lp);
  void OnUpgradeResult(WPARAM wp, LPARAM lp);
  // The end of the update check without a hand-over: PrepareLogin, keeping
  // what the agent typed into the fields meanwhile.
  void GoOnToLogin();
  void NetworkFailure();
  void MessageBoxText(const std::string& text);
  void Log(const std::string& line);

  HINSTANCE instance_;
  TLoginSession& session_;
  IControlHost& control_;
  ILogSink& log_;
  std::unique_ptr<ui::Form> form_;
  std::string host_;
  int port_ = 0;
  std::string urlAppLogin_;
  bool updatePending_ = false;  // the update check is running
  ui::Timer updateLimit_;
};

}  // namespace lark::desktop
