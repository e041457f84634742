// The control's plain-text diagnostic log: one time-stamped line per call,
// files in a folder beside the control library.
//
// Contract
// - Folder: <baseDir>/<LogDir>, created (one level only) on the first line
//   that finds it missing. A missing parent means no log at all, silently.
// - File:   <folder>/<LogName><yymmddhhnnss>_<index>.txt, where the stamp is
//   the "start time": the moment the object was created, reset (with index 0)
//   by the first line of a new calendar day. After a line that leaves the
//   file at 1,048,576 bytes or more, the index goes up by one, so that line
//   stays in the full file and the next one begins the following file.
// - Line:   "mm-dd hh:nn:ss:zzz " + bytes + CR LF. The bytes are written as
//   given, no BOM, no level marker: the Windows caller converts UTF-8 to the
//   ANSI code page first (win/txtlog_win.h does).
// - The file stays open between lines: it is opened on the first line
//   that needs it and closed only when the name changes (new day, or the
//   file is full), or when the file has vanished (checked once a second of
//   the log's clock, by name). Every line is handed to the system as soon
//   as it is written (no buffering in the process), so a killed process
//   loses no line it had written and other readers see each line at once.
//   The size that decides the next file is counted from the file's size
//   when it was opened plus the lines written since.
// - WriteLine never throws; any failure (folder, access, disk full) drops
//   the line and closes the file, and the next call tries again from
//   scratch.
// - Not thread-safe: one thread (the control's window thread) writes.
//   Workers hand their lines over by window message instead.
//
// Pure: no Windows header. Paths are UTF-8 and go through
// std::filesystem::u8path, so folders with Chinese names work on Windows
// (wide API underneath) as well as natively.
#pragma once
#include <fstream>
#include <string>
#include <string_view>

namespace lark {

struct LocalTime {
  int year, month, day, hour, minute, second, ms;
};

// The source of "now" (local time); faked in tests.
struct IClock {
  virtual ~IClock() = default;
  virtual LocalTime Now() = 0;
};

class TTxtLog {
 public:
  // baseDirUtf8: the folder holding the control library; a trailing
  // separator is allowed but not needed. The start time is taken now.
  TTxtLog(std::string baseDirUtf8, IClock& clock);
  TTxtLog(const TTxtLog&) = delete;
  TTxtLog& operator=(const TTxtLog&) = delete;

  std::string LogDir;   // folder name relative to the base folder
  std::string LogName;  // prefix of every file name

  void WriteLine(std::string_view bytes) noexcept;

  // Full UTF-8 path of the file the next line goes to, unless that line
  // falls on a new day.
  std::string CurrentFileName() const;

 private:
  bool Open(const LocalTime& now);
  void Close() noexcept;

  std::string baseDir_;
  IClock& clock_;
  LocalTime start_;
  int index_ = 0;

  // The open file, its name and what it holds; the moment (to the second)
  // its existence was last confirmed.
  std::ofstream out_;
  std::string openName_;
  unsigned long long size_ = 0;
  LocalTime checked_{};
};

inline constexpr unsigned long long kLogFileLimit = 1048576;  // 1 MiB

// "<logName>yymmddhhnnss_<index>.txt"
std::string FormatLogFileName(std::string_view logName, const LocalTime& start, int index);
// "mm-dd hh:nn:ss:zzz" (no trailing space)
std::string FormatLogTimestamp(const LocalTime& t);

}  // namespace lark
