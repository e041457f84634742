// Interface of QlinkUsb.dll, the phone box driver, as this simulation
// implements it. Programs load the library at run time and resolve the
// entry points by these plain names; all are stdcall and all strings are
// zero-terminated ANSI (GBK on Chinese Windows).
//
// Threading: the callback runs on the thread that called VD_DevOpen, from
// its message loop, never inside another thread. VD_DevOpen, VD_DevClose,
// VD_RecordFile and VD_StopRecord belong on that same thread. The QS_*
// hooks may be called from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/qlinkusb/core/sim_codes.h"

namespace qlinkusb {

// Status results (16-bit): 0 success, negative failure.
enum : int16_t {
  QS_OK = 0,
  QS_FAILED = -1,      // the configured failure (open=fail, record=fail)
  QS_NOT_OPEN = -2,    // the device is not open
  QS_BAD_ARG = -3,     // null pointer or unknown channel
  QS_SYSTEM = -4,      // window or file could not be created
  QS_BUSY = -5,        // the channel is already recording
};

// The first callback argument: the only device of the simulation.
constexpr int32_t kDeviceId = 1;

// Filled by VD_GetDevInfo: exactly these 10 bytes are written.
#pragma pack(push, 1)
struct DevInfo {
  int32_t deviceId;         // kDeviceId
  uint16_t firmware;        // 0x0100
  uint16_t reserved;
  uint16_t channels;        // byte offset 8
};
#pragma pack(pop)
static_assert(sizeof(DevInfo) == 10 && offsetof(DevInfo, channels) == 8, "record layout");

// A channel identifier is one 32-bit value: the device id in the low word
// and the channel index (from 0) in the high word; 1 is channel 0.
constexpr uint32_t ChannelId(uint16_t index) { return uint32_t(kDeviceId) | uint32_t(index) << 16; }

typedef void(__stdcall* DeviceCallback)(int32_t device, int32_t event, int32_t param, const char* text);

typedef int16_t(__stdcall* VD_DevOpen_t)(DeviceCallback cb);
typedef int16_t(__stdcall* VD_DevClose_t)();
typedef int16_t(__stdcall* VD_GetDevInfo_t)(void* info);
typedef int32_t(__stdcall* VD_GetChannel_t)(int32_t index);  // channel id, or QS_BAD_ARG
typedef int16_t(__stdcall* VD_RecordFile_t)(uint32_t channel, const char* path);
typedef int16_t(__stdcall* VD_StopRecord_t)(uint32_t channel);
typedef int16_t(__stdcall* VD_Show_t)(int32_t show);

// Simulation hooks. QS_Inject and QS_Command queue signals for the
// callback; nothing is called before the opening thread pumps messages.
typedef int32_t(__stdcall* QS_Inject_t)(int32_t event, int32_t param, const char* text);
typedef int32_t(__stdcall* QS_Command_t)(const char* line);  // pipe command syntax
typedef int32_t(__stdcall* QS_Configure_t)(const char* settings);
typedef int32_t(__stdcall* QS_GetLastRecordPath_t)(char* buf, int32_t size);
typedef int32_t(__stdcall* QS_IsRecording_t)(uint32_t channel);

}  // namespace qlinkusb
