// Text commands that inject line signals into the simulated phone box, one
// per line, as they arrive on its pipe or through QS_Command:
//
//   ring                 DN_RING
//   cid <number>         DN_CALLERID with the number (may be empty)
//   call <number>        DN_RING, then DN_CALLERID with the number
//   offhook | onhook     DN_OFFHOOK | DN_ONHOOK
//   dtmf <keys>          one DN_DTMF per key (0-9 * # A-D)
//   dial <keys>          DN_OFFHOOK, then one DN_DTMF per key
//   status <n> [text]    DN_STATUS n with the text, or the driver's own text
//   unplug | plug        DN_STATUS 0 | DN_STATUS 1
//   event <e> <p> [text] any notification code, for tests of ignored codes
//   ping                 no signal; answers that the box is open
//
// Command words are case-insensitive. Text is UTF-8.
// Pure: no Windows header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qlinkusb/core/sim_codes.h"

namespace qlinksim {

// The codes are the driver's own.
using namespace qlinkusb;

struct Signal {
  int32_t event = 0;
  int32_t param = 0;
  std::string text;
  bool operator==(const Signal& o) const {
    return event == o.event && param == o.param && text == o.text;
  }
};

struct Command {
  enum Kind { Signals, Ping, Empty, Error } kind = Empty;
  std::vector<Signal> signals;
  std::string error;  // Error only
};

Command ParseCommand(std::string_view line);

}  // namespace qlinksim
