/*
 * Turns one text line into a Command. The first word, lowercased, picks the verb, and the
 * remainder becomes the signals to inject or an error. NextWord returns a word and also advances
 * the caller's view, so argument parsing reads words in order from the same `rest`. Fail builds a
 * fresh Error result, which drops any signals gathered so far.
 */
#include "tools/qlinkusb/core/sim_command.h"

#include <cctype>

#include "common/core/intparse.h"
#include "common/core/strformat.h"
#include "tools/qlinkusb/core/sim_settings.h"

namespace qlinksim {
namespace {

using lark::Trim;

// Splits off the first blank-separated word; `rest` keeps the remainder.
std::string_view NextWord(std::string_view& rest) {
  rest = Trim(rest);
  size_t n = 0;
  while (n < rest.size() && !std::isspace(static_cast<unsigned char>(rest[n]))) ++n;
  std::string_view w = rest.substr(0, n);
  rest = Trim(rest.substr(n));
  return w;
}

bool IsKey(char c) {
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D') ||
         (c >= 'a' && c <= 'd');
}

Command Fail(std::string why) {
  Command c;
  c.kind = Command::Error;
  c.error = std::move(why);
  return c;
}

// Checks every key before adding any, so a bad key adds nothing. Letters are stored uppercase:
// "*#a" gives "*", "#" and "A".
bool AddKeys(std::string_view keys, Command& c) {
  if (keys.empty()) return false;
  for (char k : keys) {
    if (!IsKey(k)) return false;
  }
  for (char k : keys) {
    c.signals.push_back({DN_DTMF, 0, std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(k))))});
  }
  return true;
}

}  // namespace

Command ParseCommand(std::string_view line) {
  std::string_view rest = line;
  std::string word(NextWord(rest));
  for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Command c;
  // A blank or all-space line stays Empty, with no signals.
  if (word.empty()) return c;
  c.kind = Command::Signals;

  // Shared by the verbs that take no argument: any text left after the verb makes the command an
  // error, as in "ring 2".
  auto noArgs = [&](Signal s) -> Command {
    if (!rest.empty()) return Fail(word + " takes no argument");
    c.signals.push_back(std::move(s));
    return c;
  };

  if (word == "ring") return noArgs({DN_RING, 0, ""});
  if (word == "offhook") return noArgs({DN_OFFHOOK, 0, ""});
  if (word == "onhook") return noArgs({DN_ONHOOK, 0, ""});
  if (word == "unplug") return noArgs({DN_STATUS, DS_UNPLUGGED, StatusText(DS_UNPLUGGED)});
  if (word == "plug") return noArgs({DN_STATUS, DS_READY, StatusText(DS_READY)});
  if (word == "ping") {
    if (!rest.empty()) return Fail("ping takes no argument");
    c.kind = Command::Ping;
    return c;
  }
  if (word == "cid") {
    // cid and call keep the whole remainder as the number, spaces included, even when it is empty.
    c.signals.push_back({DN_CALLERID, 0, std::string(rest)});
    return c;
  }
  if (word == "call") {
    c.signals.push_back({DN_RING, 0, ""});
    c.signals.push_back({DN_CALLERID, 0, std::string(rest)});
    return c;
  }
  if (word == "dtmf") {
    if (!AddKeys(rest, c)) return Fail("dtmf takes keys 0-9, *, #, A-D");
    return c;
  }
  if (word == "dial") {
    c.signals.push_back({DN_OFFHOOK, 0, ""});
    // The OFFHOOK pushed above is lost on failure, because Fail returns a new Command.
    if (!AddKeys(rest, c)) return Fail("dial takes keys 0-9, *, #, A-D");
    return c;
  }
  if (word == "status") {
    auto n = lark::ParseInt32(NextWord(rest));
    if (!n) return Fail("status takes a number and an optional text");
    // Without text, the driver's own text for that number is used, so "status 1" carries
    // StatusText(1).
    c.signals.push_back({DN_STATUS, *n, rest.empty() ? std::string(StatusText(*n)) : std::string(rest)});
    return c;
  }
  if (word == "event") {
    auto e = lark::ParseInt32(NextWord(rest));
    auto p = lark::ParseInt32(NextWord(rest));
    if (!e || !p) return Fail("event takes a code, a parameter and an optional text");
    c.signals.push_back({*e, *p, std::string(rest)});
    return c;
  }
  return Fail("unknown command \"" + word + "\"");
}

}  // namespace qlinksim
