// Small text helpers: printf-style formatting into a std::string, for log
// lines such as Format("FireEvt %d %d %s", ev, param, text.c_str()), and the
// one trim. Format's arguments are the usual printf ones; %s takes a
// zero-terminated UTF-8 string.
// Pure: no Windows header.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

#if defined(__MINGW32__)
#define LARK_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define LARK_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define LARK_PRINTF_FORMAT(f, a)
#endif

namespace lark {

std::string Format(const char* fmt, ...) LARK_PRINTF_FORMAT(1, 2);
std::string FormatV(const char* fmt, va_list args);

// Blanks and control characters (every byte up to ' ') at both ends removed;
// bytes of UTF-8 sequences are above it and stay. The view points into `s`.
std::string_view Trim(std::string_view s);

}  // namespace lark
