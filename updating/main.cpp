// LDUpgrade.exe entry point: the updater window does the work; without an
// update answer on the command line it ends at once.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "common/ui/form.h"
#include "common/win/encoding.h"
#include "updating/core/uNewChkUpgrade.h"
#include "updating/uMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  // The shell's open action, used to start the desktop program again, may
  // reach COM-based extensions.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  const auto args = lark::updating::SplitCommandLine(lark::WideToUtf8(GetCommandLineW()));
  {
    lark::updating::TForm1 form(instance);
    if (form.Start(args)) {
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (lark::ui::Form::RouteDialogMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}
