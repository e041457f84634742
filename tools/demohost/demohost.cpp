// LarkdialDemo.exe: a small host window that embeds the control in place,
// the way an integrator's program does, and stays up for a given number of
// seconds (0: until closed). Used by scripts/run.sh until the desktop
// program takes over, and for screenshots.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "control/core/ldevents.h"
#include "tests/wine/host/testhost.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmd, int) {
  OleInitialize(nullptr);
  int seconds = cmd && *cmd ? _wtoi(cmd) : 0;
  if (FAILED(testhost::RegisterControl())) return 2;
  int rc = 0;
  {
    testhost::Control control;
    if (!control.get()) return 3;
    testhost::Container box;
    SetWindowTextW(box.hwnd(), L"Larkdial 控件演示");
    SetWindowPos(box.hwnd(), nullptr, 40, 40, 300, 200, SWP_NOZORDER);
    if (FAILED(box.Embed(control.get(), RECT{20, 20, 20 + 215, 20 + 114}))) rc = 4;
    // "/call": a simulated incoming call, so the alert window shows too.
    if (cmd && wcsstr(cmd, L"/call")) {
      control->TestRun(0);
      control->TestEvent(lark::call::test::kRing, lark::UniqueBstr("").get());
      control->TestEvent(lark::call::test::kCallerId, lark::UniqueBstr("075583451234").get());
    }
    DWORD until = seconds ? GetTickCount() + DWORD(seconds) * 1000 : 0;
    testhost::PumpUntil([&] { return !IsWindow(box.hwnd()) || (until && GetTickCount() >= until); },
                        seconds ? DWORD(seconds) * 1000 : INFINITE);
    box.Unembed();
  }
  OleUninitialize();
  return rc;
}
