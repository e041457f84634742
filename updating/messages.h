// Window messages of the updater window (TForm1), in one list. The download
// thread posts them; they are handled on the window thread.
#pragma once
#include <windows.h>

namespace lark::updating {

// All downloads finished (posted last by the download thread).
inline constexpr UINT WM_DOWNLOAD_DONE = WM_USER + 100;
// The thread's callbacks, carried to the window thread:
inline constexpr UINT WM_DOWNLOAD_INI = WM_USER + 101;       // WParam: files to fetch
inline constexpr UINT WM_DOWNLOAD_START = WM_USER + 102;     // WParam: 1-based index; LParam: posted text, local path
inline constexpr UINT WM_DOWNLOAD_ERROR = WM_USER + 103;     // LParam: posted text, the error
inline constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 104;  // WParam: bytes so far; LParam: bytes announced

}  // namespace lark::updating
