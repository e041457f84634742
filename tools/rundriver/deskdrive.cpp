// deskdrive.exe: drives a running Pellmark.exe from outside, as an agent
// would, for the run command's unattended show: sign in, open a title bar
// page, print the log view. Only what any other program may do: find the
// windows by their classes and send them the messages a click sends.
//
//   deskdrive login <password>      wait for the login window, fill in the
//                                   password, press 登录
//   deskdrive waitlogin [seconds]   wait until the login window is shown
//   deskdrive waitmain [seconds]    wait until the main window is shown
//   deskdrive command <id>          a menu or title bar command of the main window
//   deskdrive log                   print the main window's log view (UTF-8)
//   deskdrive front                 bring the main window to the front
//
// Exit code 0 on success, 1 when a window did not come in time, 2 for a
// wrong command line.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/win/encoding.h"

namespace {

HWND WaitWindow(const wchar_t* cls, DWORD seconds) {
  for (DWORD waited = 0; waited <= seconds * 1000; waited += 100) {
    HWND h = FindWindowW(cls, nullptr);
    if (h && IsWindowVisible(h)) return h;
    Sleep(100);
  }
  return nullptr;
}

struct Find {
  LONG style;           // a child with these style bits (edit controls)
  const wchar_t* text;  // or with this text (buttons)
  HWND found = nullptr;
};

BOOL CALLBACK EachChild(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<Find*>(lp);
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  if (f->style && lstrcmpiW(cls, L"Edit") == 0 && (GetWindowLongW(h, GWL_STYLE) & f->style) == f->style) {
    f->found = h;
    return FALSE;
  }
  if (f->text) {
    wchar_t t[64] = {};
    GetWindowTextW(h, t, 64);
    if (lstrcmpW(t, f->text) == 0) {
      f->found = h;
      return FALSE;
    }
  }
  return TRUE;
}

HWND Child(HWND parent, LONG style, const wchar_t* text) {
  Find f{style, text};
  EnumChildWindows(parent, EachChild, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

void PrintUtf8(const std::wstring& w) {
  const std::string s = lark::WideToUtf8(w);
  fwrite(s.data(), 1, s.size(), stdout);
  fputs("\n", stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  if (cmd == L"login" && argc == 3) {
    HWND login = WaitWindow(L"LarkdialLogin", 30);
    if (!login) return 1;
    HWND pwd = Child(login, ES_PASSWORD, nullptr);
    HWND button = Child(login, 0, L"登   录");
    if (!pwd || !button) return 1;
    SendMessageW(pwd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
    PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
  }
  if (cmd == L"waitlogin") {
    return WaitWindow(L"LarkdialLogin", argc > 2 ? DWORD(_wtoi(argv[2])) : 30) ? 0 : 1;
  }
  if (cmd == L"waitmain") {
    return WaitWindow(L"LarkdialContainer", argc > 2 ? DWORD(_wtoi(argv[2])) : 30) ? 0 : 1;
  }
  if (cmd == L"command" && argc == 3) {
    HWND main = WaitWindow(L"LarkdialContainer", 10);
    if (!main) return 1;
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(_wtoi(argv[2]), 0), 0);
    return 0;
  }
  if (cmd == L"front") {
    HWND main = WaitWindow(L"LarkdialContainer", 10);
    if (!main) return 1;
    SetForegroundWindow(main);
    return 0;
  }
  if (cmd == L"log") {
    HWND main = FindWindowW(L"LarkdialContainer", nullptr);
    HWND memo = main ? Child(main, ES_MULTILINE | ES_READONLY, nullptr) : nullptr;
    if (!memo) return 1;
    const LRESULT n = SendMessageW(memo, WM_GETTEXTLENGTH, 0, 0);
    std::wstring w(size_t(n) + 1, L'\0');
    SendMessageW(memo, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(w.data()));
    w.resize(size_t(n));
    PrintUtf8(w);
    return 0;
  }
  return 2;
}
