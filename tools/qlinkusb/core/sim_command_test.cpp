/*
 * Table tests for ParseCommand. Each good line must give Signals with exactly the listed signals,
 * in order. Each malformed line must give Error, with no signals and a non-empty message.
 */
#include "tools/qlinkusb/core/sim_command.h"

#include <gtest/gtest.h>

#include "tools/qlinkusb/core/sim_settings.h"

namespace qlinksim {
namespace {

struct Case {
  const char* line;
  std::vector<Signal> expect;
};

TEST(SimCommand, LinesToSignals) {
  // The cases cover a verb in any case with blanks around it, an empty caller number, lowercase
  // DTMF letters stored uppercase, multibyte status text kept as written, and negative event
  // parameters.
  const Case cases[] = {
      {"ring", {{DN_RING, 0, ""}}},
      {"  RING  ", {{DN_RING, 0, ""}}},
      {"cid 13800138000", {{DN_CALLERID, 0, "13800138000"}}},
      {"cid", {{DN_CALLERID, 0, ""}}},
      {"call 075512345678", {{DN_RING, 0, ""}, {DN_CALLERID, 0, "075512345678"}}},
      {"offhook", {{DN_OFFHOOK, 0, ""}}},
      {"onhook", {{DN_ONHOOK, 0, ""}}},
      {"dtmf 5", {{DN_DTMF, 0, "5"}}},
      {"dtmf *#a", {{DN_DTMF, 0, "*"}, {DN_DTMF, 0, "#"}, {DN_DTMF, 0, "A"}}},
      {"dial 0755", {{DN_OFFHOOK, 0, ""}, {DN_DTMF, 0, "0"}, {DN_DTMF, 0, "7"}, {DN_DTMF, 0, "5"}, {DN_DTMF, 0, "5"}}},
      {"status 1", {{DN_STATUS, DS_READY, StatusText(DS_READY)}}},
      {"status 3 线路故障 请检查", {{DN_STATUS, DS_ERROR, "线路故障 请检查"}}},
      {"unplug", {{DN_STATUS, DS_UNPLUGGED, StatusText(DS_UNPLUGGED)}}},
      {"plug", {{DN_STATUS, DS_READY, StatusText(DS_READY)}}},
      {"event 7 -2 x y", {{7, -2, "x y"}}},
      {"event 1 0", {{1, 0, ""}}},
  };
  for (const auto& c : cases) {
    Command cmd = ParseCommand(c.line);
    // The error text is streamed so that a failing case shows why the parser refused it.
    EXPECT_EQ(cmd.kind, Command::Signals) << c.line << ": " << cmd.error;
    EXPECT_EQ(cmd.signals, c.expect) << c.line;
  }
}

TEST(SimCommand, OtherKinds) {
  EXPECT_EQ(ParseCommand("ping").kind, Command::Ping);
  EXPECT_EQ(ParseCommand("").kind, Command::Empty);
  EXPECT_EQ(ParseCommand("   \t").kind, Command::Empty);
  // Each bad line breaks one rule: an unknown verb, an extra argument, missing or invalid keys, or
  // a missing or non-numeric number.
  const char* bad[] = {"bogus", "ring 2", "onhook now", "dtmf", "dtmf 12x", "dial", "dial 0755-1",
                       "status", "status one", "event 1", "event x 1", "ping me"};
  for (const char* line : bad) {
    Command cmd = ParseCommand(line);
    EXPECT_EQ(cmd.kind, Command::Error) << line;
    EXPECT_TRUE(cmd.signals.empty()) << line;
    EXPECT_FALSE(cmd.error.empty()) << line;
  }
}

}  // namespace
}  // namespace qlinksim
