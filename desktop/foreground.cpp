#include "desktop/foreground.h"

#include <shellapi.h>

#include "common/win/encoding.h"

namespace lark::desktop {

bool BringToFront(HWND window) {
  if (!window) return false;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  if (GetForegroundWindow() == window) return true;
  // Windows lets only the foreground thread hand the foreground on: join
  // the input of that thread for a moment, and when the system still
  // refuses, lift the foreground lock time-out for the one call.
  const HWND fore = GetForegroundWindow();
  const DWORD foreThread = fore ? GetWindowThreadProcessId(fore, nullptr) : 0;
  const DWORD ownThread = GetWindowThreadProcessId(window, nullptr);
  const bool attach = foreThread && foreThread != ownThread;
  if (attach) AttachThreadInput(ownThread, foreThread, TRUE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  if (attach) AttachThreadInput(ownThread, foreThread, FALSE);
  if (GetForegroundWindow() != window) {
    DWORD timeout = 0;
    if (SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0)) {
      SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
      BringWindowToTop(window);
      SetForegroundWindow(window);
      SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(timeout)),
                            SPIF_SENDCHANGE);
    }
  }
  return GetForegroundWindow() == window;
}

bool OpenInSystemBrowser(const std::string& address) {
  const auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, nullptr, Utf8ToWide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return r > 32;
}

}  // namespace lark::desktop
