/*
 * Converts text among UTF-8, the ANSI code page and UTF-16, always by way of UTF-16: each
 * converter widens with one code page, then narrows with the other.
 */
#include "ansi.h"

#include <windows.h>

namespace qlinksim {
namespace {

std::wstring ToWide(std::string_view s, UINT cp) {
  if (s.empty()) return {};
  // The first call only measures the result; a count of zero or less leaves the result empty
  // instead of converting.
  int n = MultiByteToWideChar(cp, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(cp, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string FromWide(const std::wstring& w, UINT cp) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(cp, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(cp, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) { return FromWide(ToWide(utf8, CP_UTF8), CP_ACP); }
std::string AnsiToUtf8(std::string_view ansi) { return FromWide(ToWide(ansi, CP_ACP), CP_UTF8); }
std::wstring Widen(std::string_view utf8) { return ToWide(utf8, CP_UTF8); }

}  // namespace qlinksim
