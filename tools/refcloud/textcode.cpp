/*
 * Turns incoming bytes into UTF-8 and back. utf8SequenceLength is the one UTF-8 validator, shared
 * by isValidUtf8 and the U+FFFD fallback, and convert wraps iconv for the strict GBK (CP936)
 * conversions. Pure-ASCII input skips iconv, since it reads the same in both encodings, and
 * bytesToUtf8 ends in replacement, so it always yields valid UTF-8.
 */
#include "tools/refcloud/textcode.h"

#include <iconv.h>

#include <cerrno>

namespace refcloud {
namespace {

// Value of one hex digit in either case, or -1, which percentDecode takes as "not an escape".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned int cp;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so the range begins at
  // 0xC2; above 0xF4 every code point would exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the input counts as invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, code points beyond U+10FFFF and UTF-16
  // surrogates; for example ED A0 80 decodes to 0xD800 and gives 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

std::string utf8WithReplacement(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceLength(s, i);
    // Each invalid byte is replaced on its own and decoding resumes at the next byte, so a cut
    // sequence E4 B8 at the end yields two replacement characters.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string buffer(in);
  char* inPtr = buffer.data();
  size_t inLeft = buffer.size();
  char chunk[1024];
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    // E2BIG only means the 1024-byte chunk filled up; the loop appends it and goes on with the
    // remaining input, while any other failure drops the partial output.
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;  // EILSEQ or a truncated sequence at the end (EINVAL)
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::string percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // An escape needs both digits, so "%4" at the end or "%zz" is copied literally; "%C4%E3" gives
    // the two raw bytes C4 E3, left for the caller to interpret.
    if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
  if (isAscii(gbk)) return std::string(gbk);
  return convert("UTF-8", "CP936", gbk);
}

std::optional<std::string> utf8ToGbk(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  if (!isValidUtf8(utf8)) return std::nullopt;
  return convert("CP936", "UTF-8", utf8);
}

std::string bytesToUtf8(std::string_view bytes, Prefer prefer) {
  if (isAscii(bytes)) return std::string(bytes);
  // When the bytes are valid in both encodings, the order of these tries decides which reading
  // wins.
  if (prefer == Prefer::Gbk) {
    if (auto s = gbkToUtf8(bytes)) return *s;
    if (isValidUtf8(bytes)) return std::string(bytes);
  } else {
    if (isValidUtf8(bytes)) return std::string(bytes);
    if (auto s = gbkToUtf8(bytes)) return *s;
  }
  return utf8WithReplacement(bytes);
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Bytes outside A-Z, a-z, 0-9 and -_.~ become upper-case %XY: a space gives "%20" and the GBK byte
// 0xC4 gives "%C4".
std::string urlEncode(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool iequals(std::string_view a, std::string_view b) {
  // Case-insensitive for ASCII letters only; other bytes must match exactly.
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

}  // namespace refcloud
