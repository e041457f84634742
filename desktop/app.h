// TPellmarkApp: the desktop program as one object. It owns the session of
// the sign-in, every window (login, main window with the web shell, setup,
// about, simulator) and all their wiring, so that each window sees the
// others only through the hooks and narrow views (ports.h) set here.
//
// Contract
// - Single thread: created, run and destroyed on the program's window
//   thread (with OLE initialised by the caller).
// - Create builds every window (hidden) and wires them; Start begins the
//   update check and shows the login window; closing the login window (or
//   "退出") quits the message loop.
#pragma once
#include <windows.h>

#include <memory>

#include "desktop/core/login.h"
#include "desktop/uAbout.h"
#include "desktop/uContainer.h"
#include "desktop/uDemo.h"
#include "desktop/uMain.h"
#include "desktop/uWebShell.h"
#include "desktop/ufmSetup.h"

namespace lark::desktop {

class TPellmarkApp {
 public:
  explicit TPellmarkApp(HINSTANCE instance);
  ~TPellmarkApp();
  TPellmarkApp(const TPellmarkApp&) = delete;
  TPellmarkApp& operator=(const TPellmarkApp&) = delete;

  bool Create();
  void Start();

  TLoginSession& Session() { return session_; }
  TfmContainer& Main() { return *main_; }
  TmForm& Login() { return *login_; }
  TWebShell& Shell() { return *shell_; }
  TfmSetup& Setup() { return *setup_; }
  TfmAbout& About() { return *about_; }
  TfmDemo& Demo() { return *demo_; }

 private:
  void Wire();

  HINSTANCE instance_;
  TLoginSession session_;
  std::unique_ptr<TfmContainer> main_;
  std::unique_ptr<TmForm> login_;
  std::unique_ptr<TWebShell> shell_;
  std::unique_ptr<TfmSetup> setup_;
  std::unique_ptr<TfmAbout> about_;
  std::unique_ptr<TfmDemo> demo_;
};

// The program's message loop, with keyboard navigation for our forms.
void RunMessageLoop();

}  // namespace lark::desktop
