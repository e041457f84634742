// Version numbers of installed files and the updater's command line.
// Pure: no Windows header; shared by the desktop program's update check and
// the updater. Text is UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lark::updating {

struct TVersion {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t release = 0;
  int32_t build = 0;
  friend bool operator==(const TVersion& a, const TVersion& b) {
    return a.major == b.major && a.minor == b.minor && a.release == b.release && a.build == b.build;
  }
  friend bool operator!=(const TVersion& a, const TVersion& b) { return !(a == b); }
};

// "major.minor.release.build". A part counts only when the dot that ends it
// is there (the build needs the third dot before it), so "1.2.3" gives
// 1.2.0.0 and "1.2.3.4.5" gives 1.2.3.0; a part that is not a decimal
// int32 counts 0.
TVersion ParseVersion(std::string_view text);

// Positive when a is newer, 0 when equal, negative when older; the first
// unequal part decides.
int32_t CompareVersion(const TVersion& a, const TVersion& b);

std::string VersionText(const TVersion& v);  // "1.2.3.4", for the log

// The update answer rides inside one quoted command-line argument, so its
// double quotes travel as the character 5 and come back here. Nothing else
// is touched.
inline constexpr char kQuoteStandIn = '\x05';
std::string EscapeQuotes(std::string_view text);
std::string UnescapeQuotes(std::string_view text);

// Splits a command line: blanks (space, tab) separate arguments, double
// quotes group text with blanks and are removed; a quote may open or close
// anywhere inside an argument. The program's own name is element 0.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The file-name part of a path (after the last '\' or '/').
std::string FileNamePart(std::string_view path);

}  // namespace lark::updating
