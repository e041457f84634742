// Pellmark.exe entry point: the login window is the program's main window,
// the main window is created beside it and stays hidden until the agent is
// logged in. Closing the login window ends the program.
// "/version" lets scripts check that the program starts at all;
// "/mainwindow" shows the main window alone (to look at it, and for
// screenshots).
#include <windows.h>
#include <ole2.h>

#include "uAbout.h"
#include "uContainer.h"
#include "uDemo.h"
#include "uMain.h"
#include "ufmSetup.h"
#include "ui/form.h"

namespace {

void RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (lark::ui::Form::RouteDialogMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmd, int) {
  if (cmd && lstrcmpiW(cmd, L"/version") == 0) return 0;
  const bool mainWindowOnly = cmd && lstrcmpiW(cmd, L"/mainwindow") == 0;
  if (FAILED(OleInitialize(nullptr))) return 1;
  int rc = 0;
  {
    lark::desktop::TfmContainer main(instance);
    if (mainWindowOnly) {
      if (main.Create()) {
        main.onCloseLoginWindow = [] { PostQuitMessage(0); };
        main.form().Show();
        RunMessageLoop();
      } else {
        rc = 2;
      }
    } else {
      lark::desktop::TmForm login(instance, main);
      if (login.Create() && main.Create()) {
        login.onClosed = [] { PostQuitMessage(0); };
        // These windows are made on first use and kept until the end.
        lark::desktop::TfmSetup setup(instance, main.hwnd(), main.form().Skins());
        lark::desktop::TfmAbout about(instance, main, login);
        lark::desktop::ConnectSetupWindow(login, main, setup);
        lark::desktop::ConnectAboutWindow(main, about);
        lark::desktop::TfmDemo demo(instance, main);
        // The help page is on the server the login uses, known only once
        // the update answer has named it.
        main.onSimulator = [&] {
          demo.helpUrl = lark::desktop::SimulatorHelpUrl(login.Host(), login.Port());
          demo.acDemoExecute();
        };
        // The web shell after the control login is hooked in here when it
        // comes.
        login.StartUp();
        login.Show();
        RunMessageLoop();
        login.onFirstRunSetup = nullptr;
        main.onSetup = nullptr;
        main.onAbout = nullptr;
        main.onSimulator = nullptr;
      } else {
        rc = 2;
      }
    }
  }
  OleUninitialize();
  return rc;
}
