/*
 * Parses a settings integer in one pass: an optional sign, an optional hexadecimal prefix, then
 * digits summed in 64 bits and rejected once past 32 bits. Hexadecimal keeps the whole 32-bit
 * pattern, while decimal must fit int32.
 */
#include "common/core/intparse.h"

namespace lark {

std::optional<int32_t> ParseInt32(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-", "0x" or "$", fails here. A lone "0" is
  // not taken as a prefix and parses as 0.
  if (i == s.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return std::nullopt;
    v = v * (hex ? 16 : 10) + d;
    // The check runs after every digit, so v is at most 0xFFFFFFFF before the next multiply and
    // the 64-bit sum cannot overflow.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    uint32_t u = uint32_t(v);
    // The sign wraps the pattern: "-$10" gives -16.
    if (neg) u = 0u - u;
    return int32_t(u);
  }
  if (neg) {
    // 2147483648 fits only when negative, where it becomes INT32_MIN.
    if (v > 2147483648ull) return std::nullopt;
    return int32_t(-int64_t(v));
  }
  if (v > 2147483647ull) return std::nullopt;
  return int32_t(v);
}

}  // namespace lark
