/*
 * Writes time-stamped lines into a text file that rolls over by day and by size. WriteLine drives
 * everything: it reads the clock, resets start time and index on a new day, re-checks by name
 * whether the open file still exists when the second changes, opens it through Open if needed,
 * then appends, flushes and counts the line. Close clears the stream, name and counted size, so
 * the next line starts again from scratch.
 */
#include "common/core/txtlog.h"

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
  // The year keeps its last two digits (2099 gives 99) and every other field at least two, so the
  // stamp is twelve digits; index 12 ends the name in _12.txt.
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

bool TTxtLog::Open(const LocalTime& now) {
  std::error_code ec;
  const fs::path folder = FolderPath(baseDir_, LogDir);
  if (!fs::is_directory(folder, ec)) {
    // One level only: a vanished drive or parent folder means no log.
    fs::create_directory(folder, ec);
    if (ec) return false;
  }
  const fs::path file = folder / fs::u8path(FormatLogFileName(LogName, start_, index_));
  // Append mode continues a file left with the same start-time name; binary mode keeps the CR LF
  // from being widened by newline translation.
  out_.open(file, std::ios::binary | std::ios::app);
  if (!out_) {
    Close();
    return false;
  }
  const auto size = fs::file_size(file, ec);
  // The counted size starts from what the file already holds; a failed size query counts it as
  // empty.
  size_ = ec ? 0 : size;
  openName_ = file.u8string();
  checked_ = now;
  return true;
}

void TTxtLog::Close() noexcept {
  try {
    if (out_.is_open()) out_.close();
    out_.clear();
  } catch (...) {
  }
  openName_.clear();
  size_ = 0;
}

void TTxtLog::WriteLine(std::string_view bytes) noexcept {
  try {
    const LocalTime now = clock_.Now();
    if (!SameDay(start_, now)) {
      Close();
      start_ = now;
      index_ = 0;
    }
    // Comparing every field down to the second limits the existence check to once per distinct
    // second of the clock.
    if (out_.is_open() && (now.second != checked_.second || now.minute != checked_.minute ||
                           now.hour != checked_.hour || !SameDay(now, checked_))) {
      // Someone may have deleted or moved the file (or its folder) away:
      // lines must not go on into a file nobody can find.
      std::error_code ec;
      if (!fs::exists(fs::u8path(openName_), ec)) Close();
      else checked_ = now;
    }
    if (!out_.is_open() && !Open(now)) return;

    std::string line = FormatLogTimestamp(now);
    line += ' ';
    line.append(bytes.data(), bytes.size());
    line += "\r\n";
    out_.write(line.data(), std::streamsize(line.size()));
    out_.flush();
    if (!out_) {
      Close();
      return;
    }
    size_ += line.size();
    // The check follows the write, so the line that reaches the limit stays in the full file and
    // only the next one opens index + 1.
    if (size_ >= kLogFileLimit) {
      Close();
      ++index_;
    }
  } catch (...) {
    // A lost log line must never disturb the caller.
    Close();
  }
}

}  // namespace lark
