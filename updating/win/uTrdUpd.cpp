/*
 * Runs the updater's download thread. Start creates a thread whose Entry calls Execute and then
 * posts WM_DOWNLOAD_DONE to the window, even when Execute throws. Execute walks the manifest files
 * marked NeedUpdate in order and fetches each over HTTP. The fetch uses the stall timeout, a size
 * cap and the shared cancel token. It checks the status, the announced length and that the image
 * is complete, then hands the body to SaveReplacing. A failed file is reported through
 * OnDownLoadError and the walk goes on; cancellation ends it.
 */
#include "updating/win/uTrdUpd.h"

#include <objbase.h>

#include <algorithm>
#include <vector>

#include "cloud/win/backlog_file.h"  // SystemErrorText
#include "cloud/win/http.h"
#include "common/win/encoding.h"
#include "updating/core/image_check.h"
#include "updating/messages.h"

namespace lark::updating {
namespace {

// The largest single file the updater takes into memory.
constexpr size_t kMaxFileBytes = size_t(512) << 20;

}  // namespace

TTrdDownLoadFile::TTrdDownLoadFile(HWND window, TManifest manifest, std::string programDir)
    : window_(window), manifest_(std::move(manifest)), programDir_(std::move(programDir)) {}

// Blocks until the thread has ended, so Execute never runs on a destroyed object.
TTrdDownLoadFile::~TTrdDownLoadFile() {
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
}

bool TTrdDownLoadFile::Start() {
  // A second Start returns false instead of starting another thread on the same object.
  if (thread_) return false;
  thread_ = CreateThread(nullptr, 0, &TTrdDownLoadFile::Entry, this, 0, nullptr);
  return thread_ != nullptr;
}

void TTrdDownLoadFile::Cancel() noexcept { cancel_.Cancel(); }

bool TTrdDownLoadFile::Wait(DWORD ms) const noexcept {
  // With no thread it reports true at once; a timeout or a failed wait gives false.
  return !thread_ || WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0;
}

DWORD WINAPI TTrdDownLoadFile::Entry(void* self) {
  auto* t = static_cast<TTrdDownLoadFile*>(self);
  try {
    t->Execute();
  } catch (...) {
    // Nothing may leave a thread; the window still has to hear the end.
  }
  // Reached whether Execute returned or threw, so the window always gets its completion message
  // once the thread started.
  PostMessageW(t->window_, WM_DOWNLOAD_DONE, 0, 0);
  return 0;
}

void TTrdDownLoadFile::Execute() {
  int count = 0;
  for (const TUpdateInfo& f : manifest_.files)
    if (f.NeedUpdate) ++count;
  if (OnIniDownLoad) OnIniDownLoad(count);

  // The result decides whether the matching CoUninitialize runs at the end; S_FALSE, meaning COM
  // was already initialized, also counts as success and is balanced.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int index = 0;
  for (const TUpdateInfo& f : manifest_.files) {
    if (!f.NeedUpdate) continue;
    if (cancel_.Cancelled()) break;
    // The index is taken before the path check, so a rejected path still uses a number and indexes
    // stay within 1..count.
    ++index;
    const std::string localPath = programDir_ + f.Path;
    if (OnStartDownLoad) OnStartDownLoad(index, localPath);
    // Checked before any request, so a manifest path cannot make SaveReplacing write outside
    // programDir_.
    if (!IsInsideProgramDir(f.Path)) {
      if (OnDownLoadError) OnDownLoadError("路径无效，不在程序目录内: " + f.Path);
      continue;
    }
    const std::string url = DownloadUrl(manifest_, f);

    cloud::THttpOptions options;
    // Each piece of the answer must come within this time: a server that
    // stalls would otherwise hold the updater, and the agent, for ever.
    options.receiveMs = stallMs;
    options.maxBody = kMaxFileBytes;
    options.cancel = &cancel_;
    uint64_t announced = 0;  // Content-Length; 0 when none was sent
    // The last total seen serves as the announced length below; if the callback never runs it
    // stays 0 and the length check is skipped.
    options.onProgress = [this, &announced](uint64_t received, uint64_t total) {
      announced = total;
      if (OnWork) OnWork(received, total);
    };
    cloud::THttpResponse r = cloud::HttpExchange("GET", url, {}, {}, options);
    if (OnWork) OnWork(0, r.body.size());

    std::string error;
    if (!r.ok)
      error = "下载失败 " + url + ": " + r.error;
    else if (r.status < 200 || r.status > 299)
      error = "下载失败 " + url + ": HTTP " + std::to_string(r.status);
    else if (announced != 0 && r.body.size() != announced)
      // The connection ended before the whole body came: writing the part
      // would leave a broken program file.
      error = "下载不完整 " + url + ": 收到 " + std::to_string(r.body.size()) + " 字节，应为 " +
              std::to_string(announced) + " 字节";
    else if (!ProgramImageComplete(r.body))
      error = "下载不完整 " + url + ": 程序文件不完整 (收到 " + std::to_string(r.body.size()) + " 字节)";
    else
      error = SaveReplacing(localPath, r.body);
    // Each failed file is reported here and the loop moves on to the next one.
    if (!error.empty() && OnDownLoadError) OnDownLoadError(error);
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

std::string TTrdDownLoadFile::SaveReplacing(const std::string& path, const std::string& bytes) {
  const std::wstring target = Utf8ToWide(path);
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : target.substr(0, slash + 1);
  auto fail = [&](DWORD code) { return "保存失败 " + path + ": " + cloud::SystemErrorText(code); };

  wchar_t temp[MAX_PATH + 1] = {};
  // GetTempFileNameW needs a folder of at most MAX_PATH - 14 characters; with 0 as the unique
  // number it also creates the empty file.
  if (folder.size() > MAX_PATH - 14 || !GetTempFileNameW(folder.c_str(), L"ldu", 0, temp))
    return fail(folder.size() > MAX_PATH - 14 ? ERROR_FILENAME_EXCED_RANGE : GetLastError());

  HANDLE h = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    DeleteFileW(temp);
    return fail(e);
  }
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // Pieces of at most 1 MiB keep each length within a DWORD; a 2.5 MiB body takes writes of 1, 1
    // and 0.5 MiB. A zero-byte write counts as failure, so the loop cannot spin.
    DWORD piece = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20)), wrote = 0;
    if (!WriteFile(h, bytes.data() + done, piece, &wrote, nullptr) || wrote == 0) {
      ok = false;
      break;
    }
    done += wrote;
  }
  DWORD e = ok ? 0 : GetLastError();
  // Flushing before the move means the file that takes the target's name already holds the whole
  // body on disk.
  if (ok && !FlushFileBuffers(h)) {
    ok = false;
    e = GetLastError();
  }
  CloseHandle(h);
  // The move replaces the target in one step; on any failure the temporary file is deleted and the
  // target is not written.
  if (ok && !MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    e = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp);
    return fail(e);
  }
  return {};
}

}  // namespace lark::updating
