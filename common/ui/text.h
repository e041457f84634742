// UTF-8 at the layer's API, UTF-16 for the W functions. Kept local to the
// window layer so that it stands on its own.
#pragma once
#include <string>
#include <string_view>

namespace lark::ui {

// Invalid UTF-8 bytes become U+FFFD; invalid UTF-16 (a lone surrogate)
// becomes U+FFFD too, so text is never silently dropped.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace lark::ui
