#include "control/driver.h"

#include "common/win/encoding.h"
#include "common/win/txtlog_win.h"

namespace lark {

namespace {
DriverLibrary g_driver;
IDeviceHandler* g_handler = nullptr;
// How deep the window thread is inside DeviceCallback: the driver's code
// is then on the stack below us.
int g_inCallback = 0;
}  // namespace

DriverLibrary& Driver() { return g_driver; }

void BindDeviceHandler(IDeviceHandler* handler) { g_handler = handler; }
IDeviceHandler* BoundDeviceHandler() { return g_handler; }
void UnbindDeviceHandler(IDeviceHandler* handler) {
  if (g_handler == handler) g_handler = nullptr;
}

void DriverLibrary::Unload() noexcept {
  HMODULE m = lib;
  VD_DevOpen = nullptr;
  VD_DevClose = nullptr;
  VD_GetDevInfo = nullptr;
  VD_GetChannel = nullptr;
  VD_RecordFile = nullptr;
  VD_StopRecord = nullptr;
  VD_Show = nullptr;
  lib = nullptr;
  if (!m) return;
  if (g_inCallback > 0) {
    // Closed from inside the driver's own callback (a host that lets the
    // last control go in its event handler): unloading now would return
    // into code that is gone. The library stays loaded for the process; a
    // later device start takes it again.
    WriteLog("设备库在其回调中关闭, 保留到进程结束");
    return;
  }
  FreeLibrary(m);
}

void DriverLibrary::Close() noexcept {
  if (!lib) return;
  try {
    if (VD_DevClose) VD_DevClose();
  } catch (...) {
  }
  Unload();
}

void __stdcall DeviceCallback(int32_t, int32_t event, int32_t param, const char* text) {
  struct Depth {
    Depth() { ++g_inCallback; }
    ~Depth() { --g_inCallback; }
  } depth;
  // The driver's stack must never see an exception.
  try {
    std::string copy = text ? AcpToUtf8(text) : std::string();
    if (IDeviceHandler* h = g_handler) h->OnDeviceEvent(event, param, copy);
  } catch (const std::exception& e) {
    WriteLog(std::string("DeviceCallback err:") + e.what());
  } catch (...) {
  }
}

}  // namespace lark
