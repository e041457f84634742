/*
 * Carries out the version reading and comparison and the command-line hand-over declared in the
 * header. ParseVersion cuts the text at dots and reads each part with DecimalOrZero. The quote
 * swaps change one byte value for another, so the length never changes. SplitCommandLine and
 * FileNamePart work byte by byte; multi-byte UTF-8 passes through unchanged, because its bytes are
 * never blanks, quotes or slashes.
 */
#include "updating/core/uNewChkUpgrade.h"

#include <limits>

namespace lark::updating {
namespace {

// A decimal int32 with an optional sign and nothing else, or 0.
int32_t DecimalOrZero(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    value = value * 10 + (s[i] - '0');
    // The running value stops one above INT32_MAX, so the int64 cannot overflow. That one extra
    // lets "-2147483648" through, while "+2147483648" is refused by the range check below.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return 0;
  return int32_t(value);
}

}  // namespace

TVersion ParseVersion(std::string_view text) {
  TVersion v;
  int32_t* parts[3] = {&v.major, &v.minor, &v.release};
  size_t start = 0;
  for (int32_t* part : parts) {
    size_t dot = text.find('.', start);
    // A part whose closing dot is missing stops the parse, so it and every later part stay 0. For
    // example, "1.2" gives 1.0.0.0.
    if (dot == std::string_view::npos) return v;
    *part = DecimalOrZero(text.substr(start, dot - start));
    start = dot + 1;
  }
  // Everything after the third dot, further dots included.
  v.build = DecimalOrZero(text.substr(start));
  return v;
}

int32_t CompareVersion(const TVersion& a, const TVersion& b) {
  const int32_t pa[4] = {a.major, a.minor, a.release, a.build};
  const int32_t pb[4] = {b.major, b.minor, b.release, b.build};
  for (int i = 0; i < 4; ++i) {
    // Only 1 or -1 is returned, never a difference, so extreme parts such as INT32_MIN against
    // INT32_MAX cannot overflow.
    if (pa[i] != pb[i]) return pa[i] > pb[i] ? 1 : -1;
  }
  return 0;
}

std::string VersionText(const TVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) + "." +
         std::to_string(v.build);
}

std::string EscapeQuotes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '"') c = kQuoteStandIn;
  return out;
}

std::string UnescapeQuotes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == kQuoteStandIn) c = '"';
  return out;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    // A quote toggles grouping and is dropped, and blanks inside a group stay in the argument. The
    // argument is pushed even when it is empty, so a quoted "" still counts as one.
    for (; i < line.size() && (quoted || !blank(line[i])); ++i) {
      if (line[i] == '"')
        quoted = !quoted;
      else
        arg += line[i];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string FileNamePart(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  // A path that ends in a separator gives an empty name.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace lark::updating
