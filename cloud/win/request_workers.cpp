/*
 * Each request runs on a detached thread of its own. StartRequestWorker pins this module, counts
 * the worker in g_workers and hands a heap Job to ThreadMain, which owns and frees it, lowers the
 * count and releases the module as it exits. Run makes one HttpPostText tied to the process-wide
 * cancel. Login and logout post the text only when the exchange completed. Caller information
 * always posts, possibly empty.
 */
#include "cloud/win/request_workers.h"

#include <objbase.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "cloud/win/http.h"
#include "common/core/strformat.h"
#include "common/win/posted_text.h"
#include "common/win/txtlog_win.h"

namespace lark::cloud {

namespace {

// Raised before CreateThread and lowered only after the Job is freed, so non-zero means some
// worker has not finished with this library.
std::atomic<long> g_workers{0};
std::mutex g_guidLock;
std::string g_guid;

struct Job {
  TRequestKind kind;
  std::string url;
  HWND window;
  UINT message;
  WPARAM sequence;
  // A module reference taken by StartRequestWorker; ThreadMain gives it back through
  // FreeLibraryAndExitThread.
  HMODULE self;
};

void Run(const Job& job) {
  const bool comOk = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  try {
    THttpOptions options;
    options.cancel = &ProcessHttpCancel();
    THttpText r = HttpPostText(job.url, options);
    switch (job.kind) {
      case TRequestKind::Login:
      case TRequestKind::Logout:
        if (r.code == 1) {
          PostText(job.window, job.message, job.sequence, r.text);
        } else {
          // Here r.code is -1 and r.text holds the error; the window gets no message.
          PostLog(Format(job.kind == TRequestKind::Login ? "登录操作异常<%d>:%s" : "登出操作异常<%d>:%s", r.code,
                         r.text.c_str()));
        }
        break;
      case TRequestKind::CallerInfo: {
        std::string result;
        if (r.code == 1) result = r.text;
        else PostLog(Format("取云电话本操作异常<%d>:%s", r.code, r.text.c_str()));
        // Always answered, possibly empty: the call learns the lookup ended.
        PostText(job.window, job.message, job.sequence, result);
        break;
      }
    }
  } catch (const std::exception& e) {
    const char* fmt = job.kind == TRequestKind::Login    ? "登录异常:%s"
                      : job.kind == TRequestKind::Logout ? "登出异常:%s"
                                                         : "取云电话本异常:%s";
    PostLog(Format(fmt, e.what()));
    if (job.kind == TRequestKind::CallerInfo) PostText(job.window, job.message, job.sequence, "");
  } catch (...) {
  }
  if (comOk) CoUninitialize();
}

DWORD WINAPI ThreadMain(LPVOID arg) {
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  HMODULE self = job->self;
  Run(*job);
  // The Job's strings are destroyed before the count drops.
  job.reset();
  --g_workers;
  // Leaves the library's code before releasing it.
  FreeLibraryAndExitThread(self, 0);
}

}  // namespace

bool StartRequestWorker(TRequestKind kind, std::string url, HWND window, UINT message, WPARAM sequence) {
  HMODULE self = nullptr;
  // Pins the module containing ThreadMain so the library cannot unload while the thread runs its
  // code.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadMain), &self))
    return false;
  auto* job = new Job{kind, std::move(url), window, message, sequence, self};
  // Counted before the thread exists so the thread can never decrement first; undone below if
  // creation fails.
  ++g_workers;
  HANDLE h = CreateThread(nullptr, 0, ThreadMain, job, 0, nullptr);
  if (!h) {
    --g_workers;
    delete job;
    FreeLibrary(self);
    return false;
  }
  // The thread is detached; nobody waits on it.
  CloseHandle(h);
  return true;
}

long RequestWorkersRunning() noexcept { return g_workers; }

std::string LoginGuid() {
  std::lock_guard<std::mutex> g(g_guidLock);
  return g_guid;
}

void SetLoginGuid(const std::string& guid) {
  std::lock_guard<std::mutex> g(g_guidLock);
  g_guid = guid;
}

}  // namespace lark::cloud
