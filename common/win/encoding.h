// The one place where text changes encoding. Inside, all text is UTF-8;
// at the Windows boundary it becomes UTF-16 (wide APIs, BSTR) or the ANSI
// code page (936/GBK on the target: the settings file, the text log).
//
// Contract
// - Every function takes and returns whole strings; embedded zero bytes are
//   carried through (lengths are explicit, never strlen).
// - Nothing throws except std::bad_alloc. Bytes that do not decode become
//   U+FFFD (from UTF-8) or the code page's default character (to ACP, "?").
// - Utf8ToBstr returns a BSTR the caller owns (SysFreeString, or wrap it in
//   UniqueBstr). A null BSTR reads as empty, as COM defines it.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace lark {

std::string Utf8ToAcp(std::string_view utf8);
std::string AcpToUtf8(std::string_view acp);
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
BSTR Utf8ToBstr(std::string_view utf8);
std::string BstrToUtf8(BSTR bstr);

// Owns one BSTR; frees it with SysFreeString.
class UniqueBstr {
 public:
  UniqueBstr() = default;
  explicit UniqueBstr(BSTR b) noexcept : b_(b) {}
  explicit UniqueBstr(std::string_view utf8) : b_(Utf8ToBstr(utf8)) {}
  UniqueBstr(UniqueBstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  UniqueBstr& operator=(UniqueBstr&& o) noexcept {
    if (this != &o) reset(std::exchange(o.b_, nullptr));
    return *this;
  }
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  ~UniqueBstr() { reset(); }

  BSTR get() const noexcept { return b_; }
  BSTR release() noexcept { return std::exchange(b_, nullptr); }
  void reset(BSTR b = nullptr) noexcept {
    if (b_) SysFreeString(b_);
    b_ = b;
  }
  // For [out] BSTR* parameters: frees the old value first.
  BSTR* put() noexcept {
    reset();
    return &b_;
  }
  std::string utf8() const { return BstrToUtf8(b_); }

 private:
  BSTR b_ = nullptr;
};

}  // namespace lark
