// The driver's notification codes and the box states they carry, shared by
// the driver's interface (qlinkusb.h) and the simulation's pure core.
// Pure: no Windows header.
#pragma once
#include <cstdint>

namespace qlinkusb {

// Notification codes of the callback's `event` argument.
enum : int32_t {
  DN_RING = 0,
  DN_CALLERID = 2,  // text: caller number
  DN_OFFHOOK = 3,
  DN_ONHOOK = 4,
  DN_DTMF = 5,      // text: the key
  DN_STATUS = 32,   // param: one of DS_*; text: status text
};

// The box's states, the `param` of DN_STATUS.
enum : int32_t {
  DS_UNPLUGGED = 0,
  DS_READY = 1,
  DS_CLOSED = 2,
  DS_ERROR = 3,
  DS_ALARM = 4,
};

}  // namespace qlinkusb
