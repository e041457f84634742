// Text at the cloud's edges. Inside the server every text is UTF-8; what
// arrives is bytes: query values percent-encoded from GBK (code page 936,
// the clients' ANSI code page), older clients' unescaped GBK, browsers'
// UTF-8 or GBK, and multipart file names in GBK. These helpers turn such
// bytes into UTF-8 and never fail: bytes that fit no encoding become U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace refcloud {

// "%XY" becomes the byte 0xXY; a "%" without two hex digits stays as it is.
// '+' stays '+' unless plusIsSpace (HTML form encoding) is asked for.
std::string percentDecode(std::string_view s, bool plusIsSpace);

bool isValidUtf8(std::string_view s);
bool isAscii(std::string_view s);

// Strict conversions; nullopt when a byte sequence has no mapping.
std::optional<std::string> gbkToUtf8(std::string_view gbk);
std::optional<std::string> utf8ToGbk(std::string_view utf8);

enum class Prefer { Gbk, Utf8 };

// Bytes of undeclared encoding to UTF-8: the preferred encoding when the
// bytes are valid in it, else the other one, else UTF-8 with every invalid
// byte replaced by U+FFFD.
std::string bytesToUtf8(std::string_view bytes, Prefer prefer);

std::string htmlEscape(std::string_view s);

// Percent-encodes every byte outside the unreserved set (for links we build).
std::string urlEncode(std::string_view bytes);

std::string toLowerAscii(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool iequals(std::string_view a, std::string_view b);

}  // namespace refcloud
