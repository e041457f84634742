// Integer conversion of settings values: decimal with an optional sign, or
// hexadecimal with a "0x", "0X" or "$" prefix. Hexadecimal covers the whole
// 32-bit pattern ("$FFFFFFFF" is -1), as the settings always have.
// Pure: no Windows header.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace lark {

std::optional<int32_t> ParseInt32(std::string_view text);

inline int32_t ParseInt32Def(std::string_view text, int32_t def) {
  auto v = ParseInt32(text);
  return v ? *v : def;
}

}  // namespace lark
