// MD5 (RFC 1321) of a byte string: the cloud's request keys and password
// digests. Pure: no Windows header.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lark::cloud {

std::array<uint8_t, 16> Md5(std::string_view bytes);

// The digest as 32 upper-case hexadecimal digits, as the cloud compares it.
std::string Md5Hex(std::string_view bytes);

}  // namespace lark::cloud
