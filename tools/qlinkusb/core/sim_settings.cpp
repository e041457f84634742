/*
 * Parses the simulated box's settings text into a Settings value. ApplyIniText removes a UTF-8
 * byte order mark, skips section and comment lines, and passes each remaining line to
 * ApplySettingsText. ApplySettingsText splits its text into items and hands each one to ApplyItem.
 * Both functions work on a copy and assign it back only after every item has succeeded. Keys and
 * values are lowercased before comparison; only the pipe name keeps its original case.
 */
#include "tools/qlinkusb/core/sim_settings.h"

#include <cctype>
#include <limits>
#include <optional>

#include "common/core/intparse.h"
#include "common/core/strformat.h"
#include "tools/qlinkusb/core/sim_codes.h"

namespace qlinksim {
namespace {

using lark::Trim;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Plain decimal only: a setting like "late:0x10" is more likely a typo
// than a wish for hexadecimal.
std::optional<int64_t> Decimal(std::string_view s) {
  // Only an optional sign followed by digits passes, so "0x10", "1.5", "+" and "" are refused
  // before ParseInt32 sees them.
  if (s.empty() || s.size() > 10) return std::nullopt;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  }
  auto v = lark::ParseInt32(s);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<int16_t> Status(const std::string& v) {
  if (v == "ok") return int16_t{0};
  if (v == "fail") return int16_t{-1};
  auto n = Decimal(v);
  // Range check to int16: "32768" parses but is refused, while "-32768" passes.
  if (!n || *n < std::numeric_limits<int16_t>::min() || *n > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  return static_cast<int16_t>(*n);
}

bool ValidPipeName(std::string_view v) {
  if (v.empty() || v.size() > 200) return false;
  for (char c : v) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  }
  return true;
}

// One "key=value" item; returns the fault, or an empty string.
std::string ApplyItem(std::string_view item, Settings& s) {
  size_t eq = item.find('=');
  if (eq == std::string_view::npos) return "expected key=value";
  // The key is compared lowercased, while `raw` keeps the original case for the pipe name.
  std::string key = Lower(Trim(item.substr(0, eq)));
  std::string_view raw = Trim(item.substr(eq + 1));
  std::string value = Lower(raw);
  if (key == "open") {
    auto st = Status(value);
    if (!st) return "open takes ok, fail or a status from -32768 to 32767";
    s.openStatus = *st;
  } else if (key == "record") {
    auto st = Status(value);
    if (!st) return "record takes ok, fail or a status from -32768 to 32767";
    s.recordStatus = *st;
  } else if (key == "channels") {
    auto n = Decimal(value);
    if (!n || *n < 0 || *n > 65535) return "channels takes a count from 0 to 65535";
    s.channels = static_cast<uint16_t>(*n);
  } else if (key == "ready") {
    if (value == "async") {
      s.ready = ReadyMode::Async;
    } else if (value == "inside") {
      s.ready = ReadyMode::Inside;
    } else if (value == "never") {
      s.ready = ReadyMode::Never;
    } else if (value.rfind("late:", 0) == 0) {
      auto n = Decimal(std::string_view(value).substr(5));
      if (!n || *n < 0 || *n > 86400000) return "late takes milliseconds, e.g. late:12000";
      s.ready = ReadyMode::Late;
      s.readyDelayMs = static_cast<uint32_t>(*n);
    } else {
      return "ready takes async, inside, late:<ms> or never";
    }
  } else if (key == "pipe") {
    if (value == "off") {
      s.pipeName.clear();
    } else if (ValidPipeName(raw)) {
      s.pipeName = std::string(raw);
    } else {
      return "pipe takes off or a name of letters, digits, '_', '-' and '.'";
    }
  } else if (key == "tone") {
    auto n = Decimal(value);
    if (!n || *n < 0 || *n > 3999) return "tone takes a frequency from 0 to 3999 Hz";
    s.toneHz = static_cast<uint32_t>(*n);
  } else {
    return "unknown key";
  }
  return {};
}

}  // namespace

bool ApplySettingsText(std::string_view text, Settings& into, std::string& error) {
  Settings work = into;
  size_t start = 0;
  // The <= also visits the piece after the last separator. That piece is empty when the text ends
  // in ';', and it is then skipped.
  while (start <= text.size()) {
    size_t end = text.find_first_of(";\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = Trim(text.substr(start, end - start));
    if (!item.empty()) {
      std::string fault = ApplyItem(item, work);
      if (!fault.empty()) {
        error = "\"" + std::string(item) + "\": " + fault;
        return false;
      }
    }
    start = end + 1;
  }
  into = work;
  return true;
}

bool ApplyIniText(std::string_view text, Settings& into, std::string& error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Settings work = into;
  size_t start = 0;
  int lineNo = 0;
  while (start <= text.size()) {
    // Lines are split on '\n' only. Any '\r' the line still holds, and any ';', separates items in
    // ApplySettingsText.
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++lineNo;
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '[' || line[0] == ';' || line[0] == '#') continue;
    std::string fault;
    // Every line applies to the same working copy, so a later line overrides an earlier one, and
    // one bad line discards them all.
    if (!ApplySettingsText(line, work, fault)) {
      error = "line " + std::to_string(lineNo) + ": " + fault;
      return false;
    }
  }
  into = work;
  return true;
}

const char* StatusText(int32_t param) {
  switch (param) {
    case qlinkusb::DS_UNPLUGGED: return "电话助理盒已拔出";
    case qlinkusb::DS_READY: return "电话助理盒已就绪";
    case qlinkusb::DS_CLOSED: return "设备已关闭";
    case qlinkusb::DS_ERROR: return "设备错误";
    case qlinkusb::DS_ALARM: return "设备告警";
    // Any other parameter gets a generic text, so the result is never null.
    default: return "设备状态未知";
  }
}

}  // namespace qlinksim
