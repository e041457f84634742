// For tests and the fuzzer: a stand-in for the regional date-time
// conversion of the backlog files, "d/m/yyyy h:nn:ss", the date alone at
// midnight, as the variant conversion writes it. The reader is strict and
// bounded (at most four digits a number), so writing what it read gives the
// same text.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/txtlog.h"  // LocalTime

namespace lark::cloud::fakes {

inline std::string FakeDateText(const LocalTime& t) {
  char buf[64];
  if (t.hour == 0 && t.minute == 0 && t.second == 0)
    std::snprintf(buf, sizeof buf, "%d/%d/%04d", t.day, t.month, t.year);
  else
    std::snprintf(buf, sizeof buf, "%d/%d/%04d %d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute, t.second);
  return buf;
}

inline std::optional<LocalTime> FakeParseDate(std::string_view s) {
  int v[6] = {};
  const char seps[] = {'/', '/', ' ', ':', ':'};
  size_t i = 0;
  int n = 0;
  for (; n < 6; ++n) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    int x = 0;
    for (int digits = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
      if (digits == 4) return std::nullopt;
      x = x * 10 + (s[i] - '0');
    }
    v[n] = x;
    if (i == s.size()) break;
    if (n == 5 || s[i] != seps[n]) return std::nullopt;
    ++i;
  }
  if (n != 2 && n != 5) return std::nullopt;
  return LocalTime{v[2], v[1], v[0], v[3], v[4], v[5], 0};
}

}  // namespace lark::cloud::fakes
