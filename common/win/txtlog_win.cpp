/*
 * Keeps one process-wide text log that a reference count, under one mutex, creates and destroys.
 * Worker threads get a separate, lock-free way to hand lines to a window. The first acquire
 * creates the log beside the module. Writes convert UTF-8 to the ANSI code page under the same
 * mutex. PostLog sends lines through PostText to whatever window SetLogWindow last stored.
 */
#include "common/win/txtlog_win.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/posted_text.h"

namespace lark {

LocalTime WinClock::Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {

struct LibraryLog {
  std::mutex lock;
  WinClock clock;
  std::unique_ptr<TTxtLog> log;
  int refs = 0;
};

LibraryLog& Lib() {
  static LibraryLog l;
  return l;
}

std::atomic<bool> g_detail{false};
std::atomic<HWND> g_logWindow{nullptr};

}  // namespace

void LogAcquire() noexcept {
  LibraryLog& l = Lib();
  std::lock_guard<std::mutex> guard(l.lock);
  // Two controls acquire and refs reaches 2. The first release leaves 1 and the log open; the
  // second reaches 0 and frees it.
  if (l.refs++ == 0) {
    // A log that cannot be made leaves the control running without one;
    // the reference still counts so that releases stay balanced.
    try {
      auto log = std::make_unique<TTxtLog>(ModuleDir(), l.clock);
      log->LogName = "Larkdial";
      log->LogDir = "LarkdialLog";
      l.log = std::move(log);
    } catch (...) {
    }
  }
}

void LogRelease() noexcept {
  try {
    LibraryLog& l = Lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // The refs > 0 test keeps an unmatched release from driving the count below zero.
    if (l.refs > 0 && --l.refs == 0) l.log.reset();
  } catch (...) {
  }
}

void WriteLog(std::string_view utf8) noexcept {
  try {
    LibraryLog& l = Lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.log) l.log->WriteLine(Utf8ToAcp(utf8));
  } catch (...) {
  }
}

void WriteDetailLog(std::string_view utf8) noexcept {
  if (DetailLog()) WriteLog(utf8);
}

void SetDetailLog(bool on) noexcept { g_detail.store(on); }
bool DetailLog() noexcept { return g_detail.load(); }

void SetLogWindow(HWND window) noexcept { g_logWindow.store(window); }

void PostLog(std::string_view utf8) noexcept {
  if (utf8.empty()) return;
  const HWND window = g_logWindow.load();
  if (!window) return;
  // A refused post, for example to a window not registered with RegisterTextWindow, drops the line
  // without notice.
  PostText(window, WM_LOG_LINE, 0, utf8);
}

void PostDetailLog(std::string_view utf8) noexcept {
  if (DetailLog()) PostLog(utf8);
}

std::string CurrentLogFile() {
  LibraryLog& l = Lib();
  std::lock_guard<std::mutex> guard(l.lock);
  return l.log ? l.log->CurrentFileName() : std::string();
}

}  // namespace lark
