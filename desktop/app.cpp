#include "desktop/app.h"

#include "common/ui/form.h"
#include "desktop/core/simulator.h"

namespace lark::desktop {

TPellmarkApp::TPellmarkApp(HINSTANCE instance) : instance_(instance) {
  main_ = std::make_unique<TfmContainer>(instance, session_);
  login_ = std::make_unique<TmForm>(instance, session_, *main_, *main_);
  shell_ = std::make_unique<TWebShell>(main_->form(), session_);
}

TPellmarkApp::~TPellmarkApp() {
  // Hooks first: nothing may call into a window that is going away. The
  // shell's browser goes before the main window that holds it.
  main_->OnLoginResult = nullptr;
  main_->onCloseLoginWindow = nullptr;
  main_->onPopupRule = nullptr;
  main_->onTimerTick = nullptr;
  main_->onResize = nullptr;
  main_->onSetup = main_->onAbout = main_->onSimulator = nullptr;
  main_->onAccountCentre = main_->onCallRecords = main_->onUnansweredPage = main_->onCompanyClick = nullptr;
  main_->onStopBrowser = nullptr;
  login_->onFirstRunSetup = nullptr;
  login_->onPrepareAfterLogin = login_->onOpenBusinessPage = login_->onShowMain = nullptr;
  demo_.reset();
  about_.reset();
  setup_.reset();
  shell_.reset();
  login_.reset();
  main_.reset();
}

bool TPellmarkApp::Create() {
  if (!login_->Create() || !main_->Create()) return false;
  // These windows are made on first use and kept until the end.
  setup_ = std::make_unique<TfmSetup>(instance_, main_->hwnd(), main_->form().Skins());
  about_ = std::make_unique<TfmAbout>(instance_, main_->form(), session_);
  demo_ = std::make_unique<TfmDemo>(instance_, main_->form(), *main_, session_);
  shell_->Create();
  shell_->SetPopup(main_->PopupMode(), main_->PopupPage());
  Wire();
  return true;
}

void TPellmarkApp::Wire() {
  TfmContainer& main = *main_;
  TmForm& login = *login_;
  TWebShell& shell = *shell_;

  // Login <-> main window.
  main.OnLoginResult = [&login](int code, const std::string& text) { login.ControlLoginResult(code, text); };
  // Quitting the main window closes the login window, which ends the program.
  main.onCloseLoginWindow = [&login] {
    if (login.hwnd()) PostMessageW(login.hwnd(), WM_CLOSE, 0, 0);
  };
  login.onPrepareAfterLogin = [&shell] { shell.PrepareAfterLogin(); };
  login.onOpenBusinessPage = [&shell] { shell.OpenBusinessPage(); };
  login.onShowMain = [&main] { main.form().Show(); };

  // Setup: at the first start (no settings file) and from "系统配置"; both
  // times the control takes the saved line settings at once.
  login.onFirstRunSetup = [this] {
    setup_->Open(false);
    if (IFormLarkdial* ctl = main_->Control()) ctl->LoadSetup();
  };
  main.onSetup = [this] { setup_->Open(true); };  // the main window reloads the control after it
  main.onAbout = [this] {
    about_->host = login_->Host();
    about_->port = login_->Port();
    about_->acAboutExecute();
  };
  // The help page is on the server the login uses, known only once the
  // update answer has named it.
  main.onSimulator = [this] {
    demo_->helpUrl = SimulatorHelpUrl(login_->Host(), login_->Port());
    demo_->acDemoExecute();
  };

  // Web shell.
  shell.log = [&main](const std::string& line) { main.Log(line); };
  shell.showLogView = [&main](bool logView) { main.ShowLogView(logView); };
  shell.currentCall = [&main] { return main.View().Call(); };
  main.onPopupRule = [&shell](int event, const TCallRecord& call) { shell.ApplyPopupRule(event, call); };
  main.onTimerTick = [&shell] { shell.Timer1Tick(); };
  main.onResize = [&shell] { shell.FormResize(); };
  main.onStopBrowser = [&shell] { shell.StopBrowser(); };
  main.onAccountCentre = [&shell] { shell.sTitleBar1Items0Click(); };
  main.onCallRecords = [&shell] { shell.sTitleBar1Items1Click(); };
  main.onUnansweredPage = [&shell] { shell.sTitleBar1Items5Click(); };
  main.onCompanyClick = [&shell] { shell.lbCompanyClick(); };
}

void TPellmarkApp::Start() {
  login_->StartUp();
  login_->Show();
}

void RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (ui::Form::RouteDialogMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace lark::desktop
