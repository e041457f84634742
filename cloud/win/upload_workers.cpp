#include "cloud/win/upload_workers.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <deque>
#include <unordered_set>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cloud/core/answer.h"
#include "cloud/core/backlog.h"
#include "cloud/core/journal.h"
#include "cloud/core/request.h"
#include "cloud/core/retry.h"
#include "cloud/win/backlog_file.h"
#include "cloud/win/http.h"
#include "common/core/callrecord.h"
#include "common/core/strformat.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/txtlog_win.h"

namespace lark::cloud {

namespace {

class TDefaultLog final : public IUploadLog {
 public:
  void Post(const std::string& line) override { PostLog(line); }
  void PostDetail(const std::string& line) override { PostDetailLog(line); }
  void Write(const std::string& line) override { WriteLog(line); }
};

class TNullLog final : public IUploadLog {
 public:
  void Post(const std::string&) override {}
  void PostDetail(const std::string&) override {}
  void Write(const std::string&) override {}
};

// A backlog bigger than this is taken for damage, not for data.
constexpr size_t kMaxBacklogBytes = 64u << 20;
constexpr size_t kMaxJournalBytes = 256u << 20;
// How often the owner of the backlog looks for journals that other
// processes left behind.
constexpr ULONGLONG kAdoptEveryMs = 3000;
// Recordings are held in memory for the upload.
constexpr size_t kMaxRecordingBytes = 512u << 20;
constexpr DWORD kPollMs = 100;
// An upload ends only after this long without any byte moving.
constexpr DWORD kUploadStallMs = 120000;

// What one attempt came to.
struct TAttempt {
  enum Kind { Accepted, Transient, Refused, Definitive } kind = Transient;
  std::string why;  // Refused: the cloud's answer in short; Definitive: the reason
};

class TLock {
 public:
  explicit TLock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~TLock() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION& cs_;
};

std::string NowText() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return FormatCloudTime({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds});
}

std::string Wire(std::string_view utf8) { return Utf8ToAcp(utf8); }

// A file opened with no sharing at all stands for a lock between
// processes: whoever holds it open holds the lock, and the system lets go
// of it when the process ends, however it ends.
HANDLE TakeFileLock(const std::string& path) {
  return CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The same, waiting a bounded time for another process to let go.
HANDLE TakeFileLockWaiting(const std::string& path, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    HANDLE h = TakeFileLock(path);
    if (h != INVALID_HANDLE_VALUE || GetTickCount64() >= end) return h;
    Sleep(20);
  }
}

std::vector<std::string> FileNamesIn(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Utf8ToWide(JoinPath(dir, pattern)).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(WideToUtf8(fd.cFileName));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

IUploadLog& DefaultUploadLog() {
  static TDefaultLog log;
  return log;
}

// ---- state shared by a worker object and its thread ------------------------

struct TUploadState {
  std::string host;
  int32_t port = 0;
  std::string dir;
  std::string backlogPath;  // the XML backlog
  std::string sidePath;     // entries given up
  std::string base;         // "LDCallLogs" / "LDVocRecords"
  std::atomic<IUploadLog*> log{nullptr};
  THttpCancel cancel;
  HANDLE stopEvent = nullptr;
  std::atomic<ULONGLONG> stopAsked{0};  // tick count of the first stop request
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  std::atomic<bool> loaded{false};
  CRITICAL_SECTION queueLock;
  CRITICAL_SECTION fileLock;     // the XML backlog and the side file
  CRITICAL_SECTION journalLock;  // the journal's handle and its records
  bool blocked = false;  // under fileLock: an unreadable backlog could not be moved aside

  // Under journalLock. The handle is replaced or closed only on the worker
  // thread, so the worker may flush it without the lock.
  std::string journalPath;
  HANDLE journal = INVALID_HANDLE_VALUE;
  size_t journalRecords = 0;
  bool journalBroken = false;  // a write failed: rewrite it from the queue
  bool journalClosed = false;  // the final save is done
  std::atomic<bool> journalDirty{false};

  // Several processes may use the same folder: the one holding the owner
  // lock reads and writes the XML backlog and its journal; any other keeps
  // a journal of its own, which the owner takes over once that process
  // has gone (its lock is then free).
  HANDLE ownerLock = INVALID_HANDLE_VALUE;
  HANDLE guestLock = INVALID_HANDLE_VALUE;
  bool owner = false;
  ULONGLONG lastAdopt = 0;

  TUploadState() {
    InitializeCriticalSection(&queueLock);
    InitializeCriticalSection(&fileLock);
    InitializeCriticalSection(&journalLock);
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  virtual ~TUploadState() {
    if (journal != INVALID_HANDLE_VALUE) CloseHandle(journal);
    if (guestLock != INVALID_HANDLE_VALUE) CloseHandle(guestLock);
    if (ownerLock != INVALID_HANDLE_VALUE) CloseHandle(ownerLock);
    if (thread) CloseHandle(thread);
    if (stopEvent) CloseHandle(stopEvent);
    DeleteCriticalSection(&journalLock);
    DeleteCriticalSection(&fileLock);
    DeleteCriticalSection(&queueLock);
  }

  bool OnWorker() const { return GetCurrentThreadId() == threadId; }
  void Plain(const std::string& line) {
    IUploadLog* l = log.load();
    if (OnWorker()) l->Post(line);
    else l->Write(line);
  }
  void Detail(const std::string& line) {
    IUploadLog* l = log.load();
    if (OnWorker()) l->PostDetail(line);
    else if (DetailLog()) l->Write(line);
  }
  bool Stopping() const { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }
  // Sleeps; true when told to stop.
  bool WaitStop(DWORD ms) const { return WaitForSingleObject(stopEvent, ms) == WAIT_OBJECT_0; }

  virtual void Load() = 0;
  virtual void SendNext() = 0;
  virtual void SaveBacklog() noexcept = 0;
  virtual void Housekeeping() noexcept = 0;
  virtual size_t Pending() = 0;

  void Body() noexcept {
    HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
      Load();
    } catch (const std::exception& e) {
      Plain(std::string("读取历史记录异常 ->") + e.what());
    } catch (...) {
    }
    loaded = true;
    while (!Stopping()) {
      try {
        SendNext();
      } catch (const std::exception& e) {
        Plain(std::string("上传线程异常 ->") + e.what());
      } catch (...) {
        Plain("上传线程异常");
      }
      Housekeeping();
      WaitStop(kPollMs);
    }
    SaveBacklog();
    if (SUCCEEDED(co)) CoUninitialize();
  }

  // Moves an unreadable backlog out of the way so that nothing overwrites
  // it; on failure later saves are held back. Under fileLock.
  void MoveAside(const char* what) {
    try {
      std::string aside = RenameAside(backlogPath);
      blocked = false;
      Plain(Format("%s已改名为 %s, 请检查", what, aside.c_str()));
    } catch (const std::exception& e) {
      blocked = true;
      Plain(Format("%s无法改名, 暂不写入: %s", what, e.what()));
    }
  }

  // ---- the journal ----

  // Appends one record; the data reaches the system at once (a killed
  // process loses nothing), the flush to the disk is left to the worker.
  // Under journalLock.
  void WriteJournal(const std::string& record) {
    if (journal == INVALID_HANDLE_VALUE) {
      // Before the start-up rewrite the queue itself is written whole then;
      // after the final save nothing more may come.
      if (journalClosed) Plain("上传日志已关闭, 记录只在内存中");
      return;
    }
    DWORD n = 0;
    if (!WriteFile(journal, record.data(), DWORD(record.size()), &n, nullptr) || n != record.size()) {
      if (!journalBroken)
        Plain(Format("写入上传日志 %s 失败: %s", ExtractFileName(journalPath).c_str(),
                     SystemErrorText(GetLastError()).c_str()));
      journalBroken = true;
      return;
    }
    ++journalRecords;
    journalDirty = true;
  }

  // On the worker thread only.
  void FlushJournal() {
    if (journalDirty.exchange(false) && journal != INVALID_HANDLE_VALUE) FlushFileBuffers(journal);
  }

  bool OpenJournalForAppend() {
    journal = CreateFileW(Utf8ToWide(journalPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (journal == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER zero{};
    SetFilePointerEx(journal, zero, nullptr, FILE_END);
    return true;
  }

  void CloseJournal() {
    if (journal != INVALID_HANDLE_VALUE) CloseHandle(journal);
    journal = INVALID_HANDLE_VALUE;
  }
};

namespace {

struct TThreadStart {
  std::shared_ptr<TUploadState> state;
  HMODULE self = nullptr;  // a reference to the library holding this code
};

DWORD WINAPI ThreadProc(void* p) {
  HMODULE self;
  {
    std::unique_ptr<TThreadStart> start(static_cast<TThreadStart*>(p));
    self = start->self;
    start->state->Body();
  }
  // The host may unload the library while this thread is still on its way
  // out (the destructor's wait is bounded): leave the library's code before
  // releasing it.
  FreeLibraryAndExitThread(self, 0);
}

void Start(const std::shared_ptr<TUploadState>& s, std::string host, int32_t port, const std::string& dir,
           const char* fileName, const char* sideName, const char* base, IUploadLog* log) {
  if (!s->stopEvent) throw std::runtime_error("无法创建事件");
  s->host = std::move(host);
  s->port = port;
  s->dir = dir.empty() ? ModuleDir() : dir;
  s->backlogPath = JoinPath(s->dir, fileName);
  s->sidePath = JoinPath(s->dir, sideName);
  s->base = base;
  s->log = log ? log : &DefaultUploadLog();
  auto* start = new TThreadStart{s, nullptr};
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadProc),
                          &start->self)) {
    DWORD e = GetLastError();
    delete start;
    throw std::runtime_error("无法启动上传线程: " + SystemErrorText(e));
  }
  // Suspended so that the thread id is known before the body runs.
  s->thread = CreateThread(nullptr, 0, ThreadProc, start, CREATE_SUSPENDED, &s->threadId);
  if (!s->thread) {
    DWORD e = GetLastError();
    FreeLibrary(start->self);
    delete start;
    throw std::runtime_error("无法启动上传线程: " + SystemErrorText(e));
  }
  ResumeThread(s->thread);
}

void AskToStop(const std::shared_ptr<TUploadState>& s) noexcept {
  if (!s || !s->thread) return;
  ULONGLONG none = 0;
  s->stopAsked.compare_exchange_strong(none, GetTickCount64());
  SetEvent(s->stopEvent);
}

void Stop(const std::shared_ptr<TUploadState>& s) noexcept {
  if (!s || !s->thread) return;
  AskToStop(s);
  // An exchange in flight may still end in the cloud's acceptance; cut it
  // off only after the grace, so that an entry the cloud has stored is not
  // kept in the backlog and sent a second time.
  const ULONGLONG since = GetTickCount64() - s->stopAsked.load();
  const DWORD grace = since >= kStopGraceMs ? 0 : DWORD(kStopGraceMs - since);
  if (WaitForSingleObject(s->thread, grace) == WAIT_OBJECT_0) return;
  s->cancel.Cancel();
  if (WaitForSingleObject(s->thread, kStopWaitMs) != WAIT_OBJECT_0) {
    // Stuck on the file system: nothing is written from here (that would
    // wait on the same files). The journal already holds every entry; the
    // next start reads it, or the thread finishes the save when it can.
    s->Plain("上传线程没有及时结束, 未上传的记录留在上传日志中");
    static TNullLog quiet;
    s->log = &quiet;  // the caller's log may go away before the thread ends
  }
}

// The queue of one worker, its journal and backlog files.
template <class T>
struct TQueueState : TUploadState {
  struct TItem {
    uint64_t id;
    std::string payload;  // the entry as the journal holds it
    T value;
  };
  std::deque<TItem> queue;  // under queueLock; ids grow from front to back
  uint64_t nextId = 1;      // under journalLock
  TRetryPolicy retry;       // the worker thread's own

  virtual const char* Kind() const = 0;
  virtual std::string BacklogText(const std::vector<T>& items) = 0;
  virtual void LogSaved(size_t n) = 0;
  virtual void LogNothingToSave() {}
  virtual void LogSaveFailure(const std::string& message, bool preparing) = 0;
  virtual void LogDeleteFailure(const std::string& message) = 0;
  virtual const char* BacklogWhat() const = 0;
  virtual std::string OneEntryText(const T& item) = 0;
  virtual std::string Describe(const T& item) = 0;
  virtual const char* GivenUpWhat() const = 0;
  // Reads the XML backlog (with its log lines); the entries read whole.
  virtual std::vector<T> ReadXmlBacklog() = 0;

  std::optional<TItem> Front() {
    TLock l(queueLock);
    if (queue.empty()) return std::nullopt;
    return queue.front();
  }
  void RemoveFirst(uint64_t id) {
    {
      TLock j(journalLock);
      bool removed = false;
      {
        TLock l(queueLock);
        if (!queue.empty() && queue.front().id == id) {
          queue.pop_front();
          removed = true;
        }
      }
      if (removed) WriteJournal(JournalRecord(TJournalOp::Remove, id));
    }
    // Before anything else is sent: a kill must not bring it back.
    FlushJournal();
  }
  void Append(const T& item) {
    std::string payload = EncodeEntry(item);
    TLock j(journalLock);
    uint64_t id;
    {
      TLock l(queueLock);
      id = nextId++;
      queue.push_back(TItem{id, payload, item});
    }
    WriteJournal(JournalRecord(TJournalOp::Add, id, payload));
  }
  size_t Pending() override {
    TLock l(queueLock);
    return queue.size();
  }

  // Writes the journal anew from the queue: at start, when it has grown
  // well past the queue, or after a failed write. Under journalLock, on
  // the worker thread.
  void RewriteJournal() {
    std::map<uint64_t, std::string> live;
    {
      TLock l(queueLock);
      for (const auto& i : queue) live.emplace(i.id, i.payload);
    }
    CloseJournal();
    try {
      WriteFileReplacing(journalPath, CompactJournal(Kind(), live));
      journalRecords = live.size() + 1;
      journalBroken = false;
    } catch (const std::exception& e) {
      Plain(Format("重写上传日志失败: %s", e.what()));
      journalBroken = true;
    }
    if (!OpenJournalForAppend() && !journalBroken) {
      Plain(Format("无法打开上传日志 %s: %s", journalPath.c_str(), SystemErrorText(GetLastError()).c_str()));
      journalBroken = true;
    }
  }

  void Housekeeping() noexcept override {
    try {
      FlushJournal();
      {
        TLock j(journalLock);
        if (!journalClosed && (journalBroken || JournalNeedsCompaction(journalRecords, Pending())))
          RewriteJournal();
      }
      if (owner && GetTickCount64() - lastAdopt >= kAdoptEveryMs) AdoptOrphans();
    } catch (...) {
    }
  }

  // ---- start ----

  void TakeOwnershipOrGuestJournal() {
    ownerLock = TakeFileLock(JoinPath(dir, base + ".lock"));
    const DWORD error = ownerLock == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // Only another process holding the lock makes this one a guest; a
    // folder where no lock can be made (read-only, say) has no other user
    // to share with.
    owner = ownerLock != INVALID_HANDLE_VALUE || error != ERROR_SHARING_VIOLATION;
    if (owner) {
      if (error)
        Plain(Format("无法建立 %s.lock: %s", base.c_str(), SystemErrorText(error).c_str()));
      journalPath = JoinPath(dir, base + ".journal");
      return;
    }
    const std::string own = Format("%s.%lu-%llu", base.c_str(), static_cast<unsigned long>(GetCurrentProcessId()),
                                   static_cast<unsigned long long>(GetTickCount64()));
    guestLock = TakeFileLock(JoinPath(dir, own + ".lock"));
    journalPath = JoinPath(dir, own + ".journal");
    Plain(Format("另一个进程正在使用 %s, 本进程的记录另存于 %s", ExtractFileName(backlogPath).c_str(),
                 ExtractFileName(journalPath).c_str()));
  }

  // Decodes a journal's live entries; a payload that does not decode is
  // logged (it came from a later version or from damage the checksum
  // missed) and the file kept aside.
  std::vector<T> Entries(const TJournalReplay& r, size_t bytes, const std::string& path, bool& complete) {
    std::vector<T> out;
    complete = true;
    for (const auto& [id, payload] : r.live) {
      T v;
      if (DecodeEntry(payload, v)) out.push_back(std::move(v));
      else complete = false;
    }
    if (!complete) Plain(Format("上传日志 %s 中有无法识别的记录", ExtractFileName(path).c_str()));
    if (r.tornTail)
      Plain(Format("上传日志 %s 末尾有不完整的记录 (%u 字节), 已忽略", ExtractFileName(path).c_str(),
                   unsigned(bytes - r.goodBytes)));
    return out;
  }

  void Load() override {
    TakeOwnershipOrGuestJournal();
    std::vector<T> entries;
    bool deleteXml = false;
    if (owner) {
      TLock f(fileLock);
      TJournalReplay j;
      bool journalExists = FileExists(journalPath);
      bool journalComplete = true;
      std::string bytes;
      if (journalExists) {
        try {
          bytes = ReadWholeFile(journalPath, kMaxJournalBytes);
        } catch (const std::exception& e) {
          Plain(Format("读取上传日志异常 ->%s", e.what()));
        }
        j = ReplayJournal(bytes, Kind());
        if (!j.valid) {
          Plain(Format("上传日志 %s 无法识别", ExtractFileName(journalPath).c_str()));
          journalComplete = false;
        }
      }
      const bool xmlExists = FileExists(backlogPath);
      if (ChooseStart(j, xmlExists) == TStartFrom::Journal) {
        entries = Entries(j, bytes.size(), journalPath, journalComplete);
        Plain(Format("从上传日志恢复 %d 条未上传的记录", int(entries.size())));
        if (xmlExists) {
          // A backlog written just before a kill, or read in just before
          // one: its entries are in the journal already.
          std::vector<T> ignored = ReadXmlBacklog();
          deleteXml = !blocked && FileExists(backlogPath);
        }
      } else {
        entries = ReadXmlBacklog();
        deleteXml = !blocked && FileExists(backlogPath);
      }
      if (journalExists && !journalComplete) {
        try {
          const std::string aside = RenameAside(journalPath);
          Plain(Format("上传日志已改名为 %s, 请检查", aside.c_str()));
        } catch (const std::exception& e) {
          Plain(e.what());
        }
      }
    }
    {
      TLock j(journalLock);
      {
        TLock l(queueLock);
        std::deque<TItem> all;
        for (auto& e : entries) all.push_back(TItem{0, EncodeEntry(e), std::move(e)});
        for (auto& i : queue) all.push_back(std::move(i));
        queue.swap(all);
        // Ids in queue order again, the backlog's entries first.
        uint64_t id = 1;
        for (auto& i : queue) i.id = id++;
        nextId = id;
      }
      RewriteJournal();
    }
    // Only now that the journal holds them all.
    if (deleteXml) {
      TLock f(fileLock);
      try {
        DeleteFileIfExists(backlogPath);
      } catch (const std::exception& e) {
        LogDeleteFailure(e.what());
      }
    }
    loaded = true;
    if (owner) AdoptOrphans();
  }

  // Takes over the journals of other processes that have gone.
  void AdoptOrphans() {
    lastAdopt = GetTickCount64();
    const std::string own = ExtractFileName(journalPath);
    for (const std::string& name : FileNamesIn(dir, base + ".*.journal")) {
      if (name == own || !EndsWith(name, ".journal") || name.compare(0, base.size() + 1, base + ".") != 0) continue;
      const std::string stem = name.substr(0, name.size() - 8);
      HANDLE lock = TakeFileLock(JoinPath(dir, stem + ".lock"));
      if (lock == INVALID_HANDLE_VALUE) continue;  // its process is still at work
      const std::string path = JoinPath(dir, name);
      try {
        const std::string bytes = ReadWholeFile(path, kMaxJournalBytes);
        TJournalReplay r = ReplayJournal(bytes, Kind());
        bool complete = r.valid;
        std::vector<T> entries;
        if (r.valid) entries = Entries(r, bytes.size(), path, complete);
        std::unordered_set<std::string> present;
        {
          TLock l(queueLock);
          for (const auto& i : queue) present.insert(i.payload);
        }
        int taken = 0;
        // A copy already taken over (by a run killed before it could delete
        // the file) is not queued twice.
        for (const auto& e : entries)
          if (present.insert(EncodeEntry(e)).second) {
            Append(e);
            ++taken;
          }
        FlushJournal();
        if (complete) DeleteFileIfExists(path);
        else Plain(Format("上传日志 %s 已改名为 %s, 请检查", name.c_str(), RenameAside(path).c_str()));
        Plain(Format("接手了其他进程留下的 %d 条记录 (%s)", taken, name.c_str()));
      } catch (const std::exception& e) {
        Plain(Format("接手 %s 失败: %s", name.c_str(), e.what()));
      }
      CloseHandle(lock);
    }
  }

  // ---- sending ----

  // The entry at the head can never be sent: it goes to the side file
  // (first, so that a kill in between keeps it in the queue rather than
  // losing it), then leaves the queue. False when the side file could not
  // be written: the entry stays.
  bool GiveUp(const TItem& item, const std::string& reason) {
    try {
      TLock f(fileLock);
      // The side file is shared with other processes using the folder.
      HANDLE lock = TakeFileLockWaiting(sidePath + ".lock", 5000);
      if (lock == INVALID_HANDLE_VALUE) throw std::runtime_error("文件被其他进程占用");
      struct TRelease {
        HANDLE h;
        ~TRelease() { CloseHandle(h); }
      } release{lock};
      std::string existing = FileExists(sidePath) ? ReadWholeFile(sidePath, kMaxBacklogBytes) : std::string();
      auto text = AddToSideFile(existing, OneEntryText(item.value), reason, NowText());
      if (!text) {
        MoveSideAside();
        text = AddToSideFile("", OneEntryText(item.value), reason, NowText());
      }
      if (!text) throw std::runtime_error("无法生成记录");
      WriteFileReplacing(sidePath, *text);
    } catch (const std::exception& e) {
      Plain(Format("%s无法写入 %s: %s", GivenUpWhat(), ExtractFileName(sidePath).c_str(), e.what()));
      return false;
    }
    Plain(Format("%s已移到 %s (%s): %s", GivenUpWhat(), ExtractFileName(sidePath).c_str(), reason.c_str(),
                 Describe(item.value).c_str()));
    RemoveFirst(item.id);
    return true;
  }
  void MoveSideAside() {
    try {
      std::string aside = RenameAside(sidePath);
      Plain(Format("无法识别的 %s 已改名为 %s", ExtractFileName(sidePath).c_str(), aside.c_str()));
    } catch (const std::exception& e) {
      Plain(e.what());
    }
  }

  // One entry at the head, tried until it is accepted or given up, or the
  // thread is told to stop.
  template <class Attempt>
  void SendHead(const TItem& cur, Attempt attempt) {
    for (;;) {
      TAttempt a = attempt(cur.value);
      TRetryPolicy::TNext next;
      switch (a.kind) {
        case TAttempt::Accepted:
          retry.Accepted();
          RemoveFirst(cur.id);
          return;
        case TAttempt::Transient: next = retry.Transient(); break;
        case TAttempt::Refused: next = retry.Refused(a.why); break;
        case TAttempt::Definitive: next = retry.Definitive(); break;
      }
      if (Stopping()) return;
      if (next.giveUp) {
        if (GiveUp(cur, a.kind == TAttempt::Refused ? "云端多次同样拒绝: " + a.why : a.why)) return;
        next.delayMs = TRetryPolicy::kMaxDelayMs;
      }
      Housekeeping();
      if (WaitStop(next.delayMs)) return;
    }
  }

  // ---- clean exit ----

  // The owner writes the queue to the XML backlog and closes its journal;
  // another process leaves its journal (if it still holds entries) for the
  // owner to take over.
  void SaveBacklog() noexcept override {
    try {
      TLock f(fileLock);
      TLock j(journalLock);
      if (journalClosed) return;
      std::vector<T> items;
      {
        TLock l(queueLock);
        for (const auto& i : queue) items.push_back(i.value);
      }
      if (!owner) {
        CloseJournal();
        journalClosed = true;
        if (items.empty()) DeleteFileIfExists(journalPath);
        else Plain(Format("%d 条未上传的记录留在 %s, 由其他进程接手", int(items.size()),
                          ExtractFileName(journalPath).c_str()));
        return;
      }
      if (blocked && FileExists(backlogPath)) {
        MoveAside(BacklogWhat());
        if (blocked) return;  // the journal keeps the queue
      }
      if (items.empty()) {
        try {
          DeleteFileIfExists(backlogPath);
        } catch (const std::exception& e) {
          LogDeleteFailure(e.what());
          return;
        }
        LogNothingToSave();
      } else {
        std::string text;
        try {
          text = BacklogText(items);
        } catch (const std::exception& e) {
          LogSaveFailure(e.what(), true);
          return;
        }
        try {
          WriteFileReplacing(backlogPath, text);
        } catch (const std::exception& e) {
          LogSaveFailure(e.what(), false);
          return;  // the journal keeps the queue
        }
        LogSaved(items.size());
      }
      // The backlog holds the queue now: say so before the journal goes,
      // so that a kill in between reads the backlog, not both.
      WriteJournal(JournalRecord(TJournalOp::Saved, 0));
      FlushJournal();
      CloseJournal();
      journalClosed = true;
      DeleteFileIfExists(journalPath);
    } catch (const std::exception& e) {
      Plain(Format("保存未上传的记录异常 ->%s", e.what()));
    } catch (...) {
    }
  }
};

// ---- call logs ---------------------------------------------------------------

struct TTalkState final : TQueueState<call::TTalkInfo> {
  std::function<std::string()> loginGuid;

  const char* Kind() const override { return kCallLogKind; }
  std::string BacklogText(const std::vector<call::TTalkInfo>& items) override {
    return WriteCallLogBacklog(items, RegionalDateText);
  }
  void LogSaved(size_t n) override { Plain(Format("保存 %d 条话单到本地 ", int(n))); }
  void LogSaveFailure(const std::string& m, bool preparing) override {
    Plain(Format(preparing ? "保存话单到本地时异常-4 ->%s" : "保存话单到本地时异常-3 ->%s", m.c_str()));
  }
  void LogDeleteFailure(const std::string& m) override { Plain(Format("保存话单到本地时异常-3 ->%s", m.c_str())); }
  const char* BacklogWhat() const override { return "无法读取的历史话单文件"; }
  std::string OneEntryText(const call::TTalkInfo& item) override {
    return WriteCallLogBacklog({item}, RegionalDateText);
  }
  std::string Describe(const call::TTalkInfo& cur) override {
    return Format("话单 TelNo:%s VocID:%s Time:%s", cur.CallerID.c_str(), cur.guidVocID.c_str(),
                  FormatCloudTime(cur.tmStart).c_str());
  }
  const char* GivenUpWhat() const override { return "无法上传的话单"; }

  std::vector<call::TTalkInfo> ReadXmlBacklog() override {
    std::vector<call::TTalkInfo> good;
    if (!FileExists(backlogPath)) {
      Detail("无历史话单");
      return good;
    }
    TBacklogRead<call::TTalkInfo> r;
    try {
      r = ReadCallLogBacklog(BacklogTextToUtf8(ReadWholeFile(backlogPath, kMaxBacklogBytes)), ParseRegionalDate);
    } catch (const std::exception& e) {
      r.status = TBacklogStatus::Unreadable;
      r.error = e.what();
    }
    if (r.status == TBacklogStatus::Unreadable) {
      Plain(Format("读取历史话单异常-2: ->%s ", r.error.c_str()));
    } else if (r.status == TBacklogStatus::WrongRoot) {
      Plain(Format("读取历史话单异常-1: ->%s ", r.error.c_str()));
    } else {
      Plain(Format("历史话单数: %d", int(r.childCount)));
    }
    for (const auto& item : r.items) {
      const auto& v = item.value;
      const std::string time = FormatCloudTime(v.tmStart);
      const std::string type = call::CallTypeName(v.TalkType);
      if (item.error.empty()) {
        good.push_back(v);
        Detail(Format("提交一条历史话单: TelNo:%s CallType:%s Time:%s", v.CallerID.c_str(), type.c_str(),
                      time.c_str()));
      } else {
        Plain(Format("提交历史话单异常: TelNo:%s CallType:%s Time:%s ->%s ", v.CallerID.c_str(), type.c_str(),
                     time.c_str(), item.error.c_str()));
      }
    }
    if (!r.Complete()) MoveAside(BacklogWhat());
    return good;
  }

  TAttempt UploadCurrent(const call::TTalkInfo& cur) {
    std::string guid;
    if (loginGuid) guid = loginGuid();
    THttpOptions o;
    o.maxBody = 4u << 20;
    o.cancel = &cancel;
    THttpResponse x = HttpExchange("POST", BuildCallLogUrl(host, port, cur, guid, Wire), {}, {}, o);
    THttpText r;
    r.code = x.ok ? 1 : -1;
    if (!x.ok) r.text = x.error;
    else if (x.status == 200) r.text = DecodeBody(x.body, x.contentType);
    if (Stopping() && r.code != 1) return {};
    const std::string time = FormatCloudTime(cur.tmStart);
    if (r.code == 1)
      Detail(Format("话单上传成功:话单 TelNo:%s VocID:%s Time:%s", cur.CallerID.c_str(), cur.guidVocID.c_str(),
                    time.c_str()));
    else
      Plain(Format("上传话单POST失败 <%d> %s 话单 TelNo:%s VocID:%s Time:%s", r.code, r.text.c_str(),
                   cur.CallerID.c_str(), cur.guidVocID.c_str(), time.c_str()));
    if (!x.ok || x.status >= 500) return {};
    if (x.status != 200) return {TAttempt::Refused, Format("HTTP %lu", static_cast<unsigned long>(x.status))};
    const TAnswerState st = ReadAnswerState(r.text);
    if (!st.json && !r.text.empty()) Plain("话单上传的应答不是有效的 JSON, 按字段查找读取 State: " + r.text);
    if (st.state == 1000) return {TAttempt::Accepted, {}};
    return {TAttempt::Refused, Format("State %d", st.state)};
  }

  void SendNext() override {
    std::optional<TItem> cur = Front();
    if (!cur) return;
    SendHead(*cur, [this](const call::TTalkInfo& c) { return UploadCurrent(c); });
  }

  void Add(const call::TTalkInfo& info) noexcept {
    try {
      Append(info);
    } catch (const std::exception& e) {
      Plain(std::string("添加上传话单请求异常:") + e.what());
    } catch (...) {
      Plain("添加上传话单请求异常:");
    }
  }
};

// ---- recordings ----------------------------------------------------------------

struct TVocState final : TQueueState<call::TVocFileInfo> {
  const char* Kind() const override { return kVocKind; }
  std::string BacklogText(const std::vector<call::TVocFileInfo>& items) override { return WriteVocBacklog(items); }
  void LogSaved(size_t n) override { Plain(Format("保存了 %d 个语音文件到本地", int(n))); }
  void LogNothingToSave() override { Detail("没有语音文件要保存"); }
  void LogSaveFailure(const std::string& m, bool) override {
    Plain(Format("保存语音文件到本地异常-30:%s", m.c_str()));
  }
  void LogDeleteFailure(const std::string& m) override { Plain(Format("删除历史语音文件异常-23 %s", m.c_str())); }
  const char* BacklogWhat() const override { return "无法读取的历史语音文件列表"; }
  std::string OneEntryText(const call::TVocFileInfo& item) override { return WriteVocBacklog({item}); }
  std::string Describe(const call::TVocFileInfo& cur) override { return cur.locFile; }
  const char* GivenUpWhat() const override { return "无法上传的语音文件"; }

  std::vector<call::TVocFileInfo> ReadXmlBacklog() override {
    std::vector<call::TVocFileInfo> good;
    if (!FileExists(backlogPath)) {
      Plain("没有历史语音文件");
      return good;
    }
    TBacklogRead<call::TVocFileInfo> r;
    try {
      r = ReadVocBacklog(BacklogTextToUtf8(ReadWholeFile(backlogPath, kMaxBacklogBytes)));
    } catch (const std::exception& e) {
      r.status = TBacklogStatus::Unreadable;
      r.error = e.what();
    }
    if (r.status == TBacklogStatus::Unreadable)
      Plain(Format("读取历史语音文件异常-22 %s", r.error.c_str()));
    else if (r.status == TBacklogStatus::WrongRoot)
      Plain(Format("读取历史语音文件异常-21 %s", r.error.c_str()));
    for (const auto& item : r.items) {
      if (item.error.empty()) {
        good.push_back(item.value);
        Detail(Format("提交了一个历史语音文件: %s", item.value.locFile.c_str()));
      } else {
        Plain(Format("提交历史语音文件: %s 异常-20  %s", item.value.locFile.c_str(), item.error.c_str()));
      }
    }
    if (!r.Complete()) MoveAside(BacklogWhat());
    return good;
  }

  TAttempt UploadCurrent(const call::TVocFileInfo& cur) {
    // The file is looked at again at every attempt: it may have gone, or
    // grown past what can be sent, since it was queued.
    if (!FileExists(cur.locFile)) return {TAttempt::Definitive, "文件不存在"};
    const std::string url = BuildUploadUrl(host, port, cur.UserID);
    std::string body;
    try {
      body = BuildRecordingBody(Wire(cur.locFile), ReadWholeFile(cur.locFile, kMaxRecordingBytes));
    } catch (const std::exception& e) {
      Plain(std::string("上传语音文件异常-11:") + e.what());
      if (!FileExists(cur.locFile)) return {TAttempt::Definitive, "文件不存在"};
      if (FileSize(cur.locFile) > kMaxRecordingBytes)
        return {TAttempt::Definitive, Format("文件太大 (超过 %u 字节)", unsigned(kMaxRecordingBytes))};
      // Locked or refused by the system: maybe for a while, maybe for good.
      return {TAttempt::Refused, std::string("无法读取文件: ") + e.what()};
    }
    THttpOptions o;
    o.useProxy = false;
    o.cancel = &cancel;
    o.maxBody = 1u << 20;
    o.stallMs = kUploadStallMs;
    const std::string headers =
        std::string("Content-Type: ") + kUploadContentType + "\r\nAccept: " + kUploadAccept + "\r\n";
    THttpResponse r = HttpExchange("POST", url, headers, std::move(body), o);
    if (Stopping() && !r.ok) return {};
    if (!r.ok) {
      Plain("上传语音文件异常-10:" + r.error);
      return {};
    }
    if (r.status < 200 || r.status > 299) {
      Plain(Format("上传语音文件异常-10:HTTP %lu", static_cast<unsigned long>(r.status)));
      if (r.status >= 500) return {};
      return {TAttempt::Refused, Format("HTTP %lu", static_cast<unsigned long>(r.status))};
    }
    Detail("上传语音文件成功:" + ExtractFileName(cur.locFile));
    return {TAttempt::Accepted, {}};
  }

  void SendNext() override {
    std::optional<TItem> cur = Front();
    if (!cur) return;
    // A call without a recording: nothing to send, nothing to keep.
    if (cur->value.locFile.empty()) {
      RemoveFirst(cur->id);
      return;
    }
    SendHead(*cur, [this](const call::TVocFileInfo& c) { return UploadCurrent(c); });
  }

  void Add(const call::TVocFileInfo& info) noexcept {
    try {
      Append(info);
    } catch (const std::exception& e) {
      Plain(std::string("提交语音文件上传请求异常-40:") + e.what());
    } catch (...) {
      Plain("提交语音文件上传请求异常-40:");
    }
  }
};

TTalkState& Talk(const std::shared_ptr<TUploadState>& s) { return static_cast<TTalkState&>(*s); }
TVocState& Voc(const std::shared_ptr<TUploadState>& s) { return static_cast<TVocState&>(*s); }

}  // namespace

// ---- public classes ------------------------------------------------------------

TTrdUploadTalkLog::TTrdUploadTalkLog(std::string host, int32_t port, std::function<std::string()> loginGuid,
                                     std::string backlogDir, IUploadLog* log) {
  auto s = std::make_shared<TTalkState>();
  s->loginGuid = std::move(loginGuid);
  s_ = s;
  Start(s_, std::move(host), port, backlogDir, kCallLogBacklogName, kCallLogSideName, "LDCallLogs", log);
}

void TTrdUploadTalkLog::AddTalkLog(const call::TTalkInfo& info) noexcept { Talk(s_).Add(info); }

size_t TUploadWorker::Pending() const noexcept { return s_->Pending(); }
bool TUploadWorker::BacklogLoaded() const noexcept { return s_->loaded; }
const std::string& TUploadWorker::BacklogFile() const noexcept { return s_->backlogPath; }
std::string TUploadWorker::JournalFile() const noexcept {
  TLock j(s_->journalLock);
  return s_->journalPath;
}
TUploadWorker::~TUploadWorker() { Stop(s_); }
void TUploadWorker::AskToStop() noexcept { cloud::AskToStop(s_); }

TTrdUploadVocFile::TTrdUploadVocFile(std::string host, int32_t port, std::string backlogDir, IUploadLog* log) {
  s_ = std::make_shared<TVocState>();
  Start(s_, std::move(host), port, backlogDir, kVocBacklogName, kVocSideName, "LDVocRecords", log);
}


void TTrdUploadVocFile::AddVocFile(const call::TVocFileInfo& info) noexcept { Voc(s_).Add(info); }

void TTrdUploadVocFile::AddVocFile(int32_t UserID, const std::string& guidVocID, const std::string& locFile) noexcept {
  try {
    Voc(s_).Add(call::TVocFileInfo{UserID, guidVocID, locFile});
  } catch (...) {
    s_->Plain("提交语音文件上传请求异常-40:");
  }
}


}  // namespace lark::cloud
