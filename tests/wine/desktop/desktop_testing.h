// Helpers shared by the desktop program's Wine tests: the installation's
// settings file, and answering the modal boxes the windows raise.
#pragma once
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/win/http.h"
#include "desktop/core/login.h"
#include "tests/wine/host/refcloud_client.h"
#include "tests/wine/host/testhost.h"

namespace desktoptest {

using testhost::BinDir;
using testhost::Utf8;

inline std::string IniPath() { return BinDir() + "Larkdial.ini"; }

using testhost::CloudAt;

// The sign-in session that the windows under test share (the program's
// application object owns one; tests that build windows one by one use
// this).
inline lark::desktop::TLoginSession& LoginSession() {
  static lark::desktop::TLoginSession session;
  return session;
}

inline void WriteIni(const std::string& text) {
  std::ofstream f(std::filesystem::u8path(IniPath()), std::ios::binary | std::ios::trunc);
  f << text;
}

// The installation's settings file as it was before a test: put back (or
// removed again) when the keeper goes.
class SavedIni {
 public:
  SavedIni()
      : had_(GetFileAttributesW(testhost::Wide(IniPath()).c_str()) != INVALID_FILE_ATTRIBUTES),
        bytes_(testhost::ReadFileBytes(IniPath())) {}
  ~SavedIni() {
    if (had_) WriteIni(bytes_);
    else DeleteFileW(testhost::Wide(IniPath()).c_str());
  }
  SavedIni(const SavedIni&) = delete;
  SavedIni& operator=(const SavedIni&) = delete;

 private:
  bool had_;
  std::string bytes_;
};

// Closes every message box (or other window of the given class) of the
// window thread as it comes up, keeping its text. The boxes run their own
// modal loop inside the login window's handlers, so only another thread
// can answer them.
class BoxWatcher {
 public:
  explicit BoxWatcher(const wchar_t* cls = L"#32770")
      : ui_(GetCurrentThreadId()), cls_(cls), thread_([this] { Run(); }) {}
  ~BoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }

 private:
  struct Search {
    const wchar_t* cls;
    HWND found;
  };
  static BOOL CALLBACK Find(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (lstrcmpW(cls, s->cls) == 0 && IsWindowVisible(h)) {
      s->found = h;
      return FALSE;
    }
    return TRUE;
  }
  void Run() {
    while (!stop_) {
      Search search{cls_, nullptr};
      EnumThreadWindows(ui_, Find, reinterpret_cast<LPARAM>(&search));
      if (HWND box = search.found) {
        const bool messageBox = lstrcmpW(cls_, L"#32770") == 0;
        wchar_t text[512] = {};
        if (messageBox) GetDlgItemTextW(box, 0xFFFF, text, 512);  // the message box's text
        else GetWindowTextW(box, text, 512);                       // another window's title
        {
          std::lock_guard<std::mutex> g(lock_);
          texts_.push_back(Utf8(text));
        }
        if (messageBox) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        else PostMessageW(box, WM_CLOSE, 0, 0);
        for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(20);
      }
      Sleep(20);
    }
  }

  DWORD ui_;
  const wchar_t* cls_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> texts_;
  std::thread thread_;
};

}  // namespace desktoptest
