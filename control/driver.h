// The phone box driver library, QlinkUsb.dll beside the control: loaded at
// the first successful login, its entry points resolved by name, its
// callback forwarded to the bound device handler. One per process (the
// library-wide driver); window thread only, except that the driver calls
// DeviceCallback on the thread that opened the device, which is that thread.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace lark {

using DeviceCallbackFn = void(__stdcall*)(int32_t device, int32_t event, int32_t param, const char* text);

struct DriverLibrary {
  HMODULE lib = nullptr;
  int16_t(__stdcall* VD_DevOpen)(DeviceCallbackFn) = nullptr;
  void(__stdcall* VD_DevClose)() = nullptr;
  int16_t(__stdcall* VD_GetDevInfo)(void* info) = nullptr;
  int16_t(__stdcall* VD_GetChannel)() = nullptr;
  int16_t(__stdcall* VD_RecordFile)(uint32_t channel, const char* file) = nullptr;
  int16_t(__stdcall* VD_StopRecord)(uint32_t channel) = nullptr;
  void(__stdcall* VD_Show)() = nullptr;
  // The device-information record; only the channel count at byte 8 is
  // read, the rest belongs to the driver and is kept for its lifetime.
  alignas(8) unsigned char devInfo[256] = {};

  bool Loaded() const { return lib != nullptr; }
  uint16_t ChannelCount() const {
    return uint16_t(devInfo[8] | (devInfo[9] << 8));
  }
  // Forgets the entry points and unloads the library (failures ignored).
  // Inside DeviceCallback the library is only forgotten, never unloaded:
  // the driver's code is still running below.
  void Unload() noexcept;
  // VD_DevClose (any failure ignored), then Unload.
  void Close() noexcept;
};

// The device handler the callback forwards to: (event, param, text UTF-8).
class IDeviceHandler {
 public:
  virtual void OnDeviceEvent(int event, int param, const std::string& text) = 0;

 protected:
  ~IDeviceHandler() = default;
};

DriverLibrary& Driver();
void BindDeviceHandler(IDeviceHandler* handler);
IDeviceHandler* BoundDeviceHandler();
// Forgets the handler if it is `handler` (a control going away).
void UnbindDeviceHandler(IDeviceHandler* handler);

// The callback handed to VD_DevOpen: copies the text and passes the
// notification on synchronously.
void __stdcall DeviceCallback(int32_t device, int32_t event, int32_t param, const char* text);

}  // namespace lark
