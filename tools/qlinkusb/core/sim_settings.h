// Behaviour settings of the simulated phone box. One text form serves the
// in-process hook QS_Configure, the QLINKUSB_SIM environment variable and
// the lines of QlinkUsbSim.ini beside the driver:
//
//   open=ok|fail|<status>        status VD_DevOpen returns (negative: fails)
//   channels=<0..65535>          channel count in the device information
//   ready=async|inside|late:<ms>|never
//                                when the box reports ready after an open
//   record=ok|fail|<status>      status VD_RecordFile returns when nonzero
//   pipe=<name>|off              \\.\pipe\<name> accepts injected signals
//   tone=<0..3999>               Hz of the quiet recorded tone, 0 silence
//
// Items are separated by ';' or line breaks; keys and words are
// case-insensitive; empty items are skipped.
// Pure: no Windows header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qlinksim {

enum class ReadyMode { Async, Inside, Late, Never };

struct Settings {
  int16_t openStatus = 0;
  uint16_t channels = 1;
  ReadyMode ready = ReadyMode::Async;
  uint32_t readyDelayMs = 0;  // ReadyMode::Late only
  int16_t recordStatus = 0;
  std::string pipeName = "QlinkUsbSim";  // empty: no pipe
  uint32_t toneHz = 440;
};

// Applies the items of `text` on top of `into`. All or nothing: on a bad
// item `into` is left as it was and `error` names the item and the fault.
bool ApplySettingsText(std::string_view text, Settings& into, std::string& error);

// The same for the contents of QlinkUsbSim.ini: a UTF-8 byte order mark,
// section headers and comment lines (';' or '#' first) are skipped, every
// other line is settings text.
bool ApplyIniText(std::string_view text, Settings& into, std::string& error);

// The driver's text for a DN_STATUS parameter (UTF-8).
const char* StatusText(int32_t param);

}  // namespace qlinksim
