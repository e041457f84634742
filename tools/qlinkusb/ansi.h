// Text at the driver's boundary: callers speak the ANSI code page (GBK on
// Chinese Windows); pipe commands and the pure core speak UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace qlinksim {

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::wstring Widen(std::string_view utf8);

}  // namespace qlinksim
