// Pellmark.exe entry point. The program starts with its login window, which
// is not part of this build yet; until it is, "/mainwindow" shows the main
// window alone (to look at it, and for screenshots), and any other start
// says that the program is under construction.
#include <windows.h>
#include <ole2.h>

#include "uContainer.h"
#include "ui/form.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmd, int) {
  // "/version" lets scripts check that the program starts at all.
  if (cmd && lstrcmpiW(cmd, L"/version") == 0) return 0;
  if (!cmd || lstrcmpiW(cmd, L"/mainwindow") != 0) {
    MessageBoxW(nullptr, L"Pellmark 坐席程序尚在建设中。", L"Pellmark", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  if (FAILED(OleInitialize(nullptr))) return 1;
  int rc = 0;
  {
    lark::desktop::TfmContainer main(instance);
    if (main.Create()) {
      main.onCloseLoginWindow = [] { PostQuitMessage(0); };
      main.form().Show();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (lark::ui::Form::RouteDialogMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    } else {
      rc = 2;
    }
  }
  OleUninitialize();
  return rc;
}
