/*
 * Converts text between UTF-8, the ANSI code page and UTF-16. ToWide and FromWide each ask for the
 * output length and then fill a buffer of that size. ANSI text is always converted through UTF-16.
 * Empty input and failed conversions both give empty results.
 */
#include "common/win/encoding.h"

#include <climits>
#include <new>

namespace lark {

namespace {

std::wstring ToWide(UINT cp, std::string_view s) {
  if (s.empty()) return {};
  // The Win32 calls take an int length, so longer input throws bad_alloc instead of being
  // truncated.
  if (s.size() > INT_MAX) throw std::bad_alloc();
  const int n = MultiByteToWideChar(cp, 0, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(cp, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::string FromWide(UINT cp, std::wstring_view w) {
  if (w.empty()) return {};
  if (w.size() > INT_MAX) throw std::bad_alloc();
  const int n = WideCharToMultiByte(cp, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(cp, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string Utf8ToAcp(std::string_view utf8) { return FromWide(CP_ACP, ToWide(CP_UTF8, utf8)); }
std::string AcpToUtf8(std::string_view acp) { return FromWide(CP_UTF8, ToWide(CP_ACP, acp)); }
std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }
std::string WideToUtf8(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }

BSTR Utf8ToBstr(std::string_view utf8) {
  const std::wstring w = ToWide(CP_UTF8, utf8);
  // The caller owns the returned BSTR. Empty input gives a zero-length BSTR, not a null one.
  BSTR b = SysAllocStringLen(w.data(), UINT(w.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

std::string BstrToUtf8(BSTR bstr) {
  // A null BSTR counts as empty. SysStringLen supplies the length, so embedded nulls are kept.
  if (!bstr) return {};
  return FromWide(CP_UTF8, std::wstring_view(bstr, SysStringLen(bstr)));
}

}  // namespace lark
