// LDUpgrade.exe entry point: the updater window does the work; without an
// update answer on the command line it ends at once.
#include <windows.h>
#include <commctrl.h>

#include "core/uNewChkUpgrade.h"
#include "ui/form.h"
#include "uMain.h"
#include "win/encoding.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);

  const auto args = lark::updating::SplitCommandLine(lark::WideToUtf8(GetCommandLineW()));
  lark::updating::TForm1 form(instance);
  if (!form.Start(args)) return 0;

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (lark::ui::Form::RouteDialogMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
