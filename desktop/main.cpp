// Pellmark.exe entry point: the application object with the login window as
// the program's main window; closing it ends the program. "/version" lets
// scripts check that the program starts at all; every other option is
// refused, so a mistyped shortcut is noticed instead of silently ignored.
#include <windows.h>
#include <ole2.h>

#include <string>

#include "desktop/app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmd, int) {
  while (cmd && (*cmd == L' ' || *cmd == L'\t')) ++cmd;
  if (cmd && *cmd) {
    if (lstrcmpiW(cmd, L"/version") == 0) return 0;
    MessageBoxW(nullptr, (L"未知的命令行参数: " + std::wstring(cmd)).c_str(), L"Pellmark", MB_OK | MB_ICONWARNING);
    return 2;
  }
  if (FAILED(OleInitialize(nullptr))) return 1;
  int rc = 0;
  {
    lark::desktop::TPellmarkApp app(instance);
    if (app.Create()) {
      app.Login().onClosed = [] { PostQuitMessage(0); };
      app.Start();
      lark::desktop::RunMessageLoop();
      app.Login().onClosed = nullptr;
    } else {
      rc = 2;
    }
  }
  OleUninitialize();
  return rc;
}
