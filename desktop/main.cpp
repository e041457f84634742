// Pellmark.exe entry point. The login window, the main window with the
// embedded control and the web shell are built on top of this; for now the
// program only proves that it starts with nothing beside it and says so.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmd, int) {
  // "/version" lets scripts check that the program starts at all.
  if (cmd && lstrcmpiW(cmd, L"/version") == 0) return 0;
  MessageBoxW(nullptr, L"Pellmark 坐席程序尚在建设中。", L"Pellmark", MB_OK | MB_ICONINFORMATION);
  return 0;
}
