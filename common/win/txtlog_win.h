// The control library's text log: one TTxtLog per loaded library, writing
// "LarkdialLog\Larkdial<yymmddhhnnss>_<n>.txt" beside the module this code
// is linked into (Larkdial.ocx), in the ANSI code page.
//
// Contract
// - LogAcquire/LogRelease: reference counted. The first acquire creates the
//   log (its start time is that moment); the last release frees it. Each
//   control instance acquires on creation and releases on destruction.
//   Neither throws; a log that cannot be made just means no log lines.
// - WriteLog (plain) and WriteDetailLog (only while the detail switch is on)
//   write one line at once: UTF-8 in, converted to the ANSI code page. They
//   never throw, and do nothing while no log exists. Meant for the window
//   thread; a lock makes stray calls from elsewhere harmless anyway.
// - PostLog / PostDetailLog are for worker threads, which never touch the
//   file: the line goes to the log window as WM_LOG_LINE (WParam 0, LParam
//   a block from win/posted_text.h). Empty text posts nothing; with no log
//   window known (before the first SetLogWindow) the line is dropped.
//   PostDetailLog tests the switch at the moment of the call.
// - The log window handler takes the block with TakePostedText and writes it
//   with WriteLog whatever the switch says (the worker already applied it).
//   The window must be registered with RegisterTextWindow to receive lines.
// - SetDetailLog/DetailLog: one atomic flag, written by the window thread,
//   read by workers without a lock.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "common/core/txtlog.h"

namespace lark {

inline constexpr UINT WM_LOG_LINE = WM_USER + 102;  // 1126

// Local time from the system clock.
class WinClock : public IClock {
 public:
  LocalTime Now() override;
};

void LogAcquire() noexcept;
void LogRelease() noexcept;

void WriteLog(std::string_view utf8) noexcept;
void WriteDetailLog(std::string_view utf8) noexcept;

void SetDetailLog(bool on) noexcept;
bool DetailLog() noexcept;

void SetLogWindow(HWND window) noexcept;
void PostLog(std::string_view utf8) noexcept;
void PostDetailLog(std::string_view utf8) noexcept;

// Full UTF-8 name of the current log file; empty while no log exists.
std::string CurrentLogFile();

}  // namespace lark
