// Stands in for LDUpgrade.exe in the update check's test: writes its whole
// command line (UTF-8) to handover.txt beside itself and ends.
#include <windows.h>

#include <string>

#include "common/win/encoding.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring out(self, n);
  out.resize(out.find_last_of(L'\\') + 1);
  out += L"handover.txt";
  const wchar_t* cmd = GetCommandLineW();
  const std::string text = lark::WideToUtf8(cmd);
  // Written under another name first, so that the test never reads half.
  const std::wstring temp = out + L".part";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(f);
  return MoveFileExW(temp.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
