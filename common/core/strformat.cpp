/*
 * Printf-style formatting into a std::string, plus trimming of blanks and control bytes at both
 * ends; Format gathers its arguments and hands them to FormatV.
 */
#include "common/core/strformat.h"

#include <cstdio>

namespace lark {

std::string FormatV(const char* fmt, va_list args) {
  char small[256];
  va_list copy;
  // vsnprintf consumes the list, so the measuring pass works on a copy and the original stays
  // usable for the second, larger pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(size_t(n));
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = FormatV(fmt, args);
  va_end(args);
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace lark
