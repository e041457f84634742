#include "core/txtlog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace lark {

namespace {

bool SameDay(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

fs::path FolderPath(const std::string& baseDir, const std::string& logDir) {
  return fs::u8path(baseDir) / fs::u8path(logDir);
}

}  // namespace

std::string FormatLogFileName(std::string_view logName, const LocalTime& s, int index) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d_%d.txt", s.year % 100, s.month,
                s.day, s.hour, s.minute, s.second, index);
  return std::string(logName) + stamp;
}

std::string FormatLogTimestamp(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d:%02d:%03d", t.month, t.day, t.hour, t.minute,
                t.second, t.ms);
  return buf;
}

TTxtLog::TTxtLog(std::string baseDirUtf8, IClock& clock)
    : baseDir_(std::move(baseDirUtf8)), clock_(clock), start_(clock.Now()) {}

std::string TTxtLog::CurrentFileName() const {
  try {
    return (FolderPath(baseDir_, LogDir) / fs::u8path(FormatLogFileName(LogName, start_, index_)))
        .u8string();
  } catch (...) {
    return {};
  }
}

void TTxtLog::WriteLine(std::string_view bytes) noexcept {
  try {
    std::error_code ec;
    const fs::path folder = FolderPath(baseDir_, LogDir);
    if (!fs::is_directory(folder, ec)) {
      // One level only: a vanished drive or parent folder means no log.
      fs::create_directory(folder, ec);
      if (ec) return;
    }

    const LocalTime now = clock_.Now();
    if (!SameDay(start_, now)) {
      start_ = now;
      index_ = 0;
    }

    const fs::path file = folder / fs::u8path(FormatLogFileName(LogName, start_, index_));
    std::string line = FormatLogTimestamp(now);
    line += ' ';
    line.append(bytes.data(), bytes.size());
    line += "\r\n";
    {
      std::ofstream out(file, std::ios::binary | std::ios::app);
      if (!out) return;
      out.write(line.data(), std::streamsize(line.size()));
      out.close();
      if (!out) return;
    }

    const auto size = fs::file_size(file, ec);
    if (!ec && size >= kLogFileLimit) ++index_;
  } catch (...) {
    // A lost log line must never disturb the caller.
  }
}

}  // namespace lark
