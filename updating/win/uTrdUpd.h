// The updater's download thread: fetches the files of an update answer
// that need fetching, one after another, each completely into memory, and
// only then replaces the local file.
//
// Contract
// - Created suspended; the callbacks are set, then Start() runs it once.
// - The callbacks run on the download thread. They must not touch windows
//   (the window's handlers post to it) and must not throw.
// - When the walk is over, WM_DOWNLOAD_DONE is posted to the window given at
//   creation; that is the only completion signal.
// - A failed file (connection, HTTP status, missing folder, file in use)
//   gets OnDownLoadError and the walk goes on. A body counts as arrived
//   only when its length equals the announced one (a chunked body: when
//   the HTTP layer saw its last chunk) and, for a program file, when it
//   holds the whole image (core/image_check.h); a transfer that makes no progress
//   for `stallMs` fails. The local file is replaced by moving a completely
//   written temporary file beside it over it, so a failure never leaves it
//   damaged or cut short.
// - Cancel() (any thread) ends the transfer under way at once, as a failed
//   file, and the walk stops; WM_DOWNLOAD_DONE is still posted.
// - The destructor waits for the thread to end; Wait() bounds that wait
//   for an owner that is closing.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "cloud/win/http.h"
#include "updating/core/manifest.h"

namespace lark::updating {

class TTrdDownLoadFile {
 public:
  TTrdDownLoadFile(HWND window, TManifest manifest, std::string programDir);
  ~TTrdDownLoadFile();
  TTrdDownLoadFile(const TTrdDownLoadFile&) = delete;
  TTrdDownLoadFile& operator=(const TTrdDownLoadFile&) = delete;

  std::function<void(int count)> OnIniDownLoad;
  std::function<void(int index, const std::string& localPath)> OnStartDownLoad;
  std::function<void(const std::string& text)> OnDownLoadError;
  // The HTTP client's progress on the current file (optional).
  std::function<void(uint64_t received, uint64_t total)> OnWork;

  // Longest wait for the next piece of an answer (set before Start).
  DWORD stallMs = 60000;

  // False when the thread cannot be started (then nothing is posted).
  bool Start();
  void Cancel() noexcept;
  // Waits up to `ms` for the thread to end; true when it has (or never ran).
  bool Wait(DWORD ms) const noexcept;

  // Writes `bytes` to `path`, replacing the file through a temporary file
  // in the same folder. Empty on success, else the error text.
  static std::string SaveReplacing(const std::string& path, const std::string& bytes);

 private:
  static DWORD WINAPI Entry(void* self);
  void Execute();

  HWND window_;
  TManifest manifest_;
  std::string programDir_;
  HANDLE thread_ = nullptr;
  cloud::THttpCancel cancel_;
};

}  // namespace lark::updating
