#include "win/upload_workers.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "callmachine.h"  // CallTypeName
#include "core/answer.h"
#include "core/backlog.h"
#include "core/request.h"
#include "core/retry.h"
#include "core/strformat.h"
#include "win/backlog_file.h"
#include "win/encoding.h"
#include "win/http.h"
#include "win/ini.h"
#include "win/txtlog_win.h"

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

// A lock taken within a bounded time, or not at all.
class TTryLock {
 public:
  TTryLock(CRITICAL_SECTION& cs, DWORD ms) : cs_(cs) {
    if (ms == INFINITE) {
      EnterCriticalSection(&cs_);
      held_ = true;
      return;
    }
    const ULONGLONG end = GetTickCount64() + ms;
    while (!(held_ = TryEnterCriticalSection(&cs_) != FALSE) && GetTickCount64() < end) Sleep(10);
  }
  ~TTryLock() {
    if (held_) LeaveCriticalSection(&cs_);
  }
  bool Held() const { return held_; }

 private:
  CRITICAL_SECTION& cs_;
  bool held_ = false;
};

std::string NowText() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return FormatCloudTime({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds});
}

std::string Wire(std::string_view utf8) { return Utf8ToAcp(utf8); }

}  // namespace

IUploadLog& DefaultUploadLog() {
  static TDefaultLog log;
  return log;
}

// ---- state shared by a worker object and its thread ------------------------

struct TUploadState {
  std::string host;
  int32_t port = 0;
  std::string backlogPath;
  std::string sidePath;  // entries given up
  std::atomic<IUploadLog*> log{nullptr};
  THttpCancel cancel;
  HANDLE stopEvent = nullptr;
  std::atomic<ULONGLONG> stopAsked{0};  // tick count of the first stop request
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  std::atomic<bool> loaded{false};
  CRITICAL_SECTION queueLock;
  CRITICAL_SECTION fileLock;
  bool blocked = false;  // under fileLock: an unreadable backlog could not be moved aside

  TUploadState() {
    InitializeCriticalSection(&queueLock);
    InitializeCriticalSection(&fileLock);
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  virtual ~TUploadState() {
    if (thread) CloseHandle(thread);
    if (stopEvent) CloseHandle(stopEvent);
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
  // lockWaitMs bounds the wait for the file lock (a writer stuck on the
  // file system must not hold up the control's destruction for ever).
  virtual void SaveBacklog(bool final, DWORD lockWaitMs = INFINITE) noexcept = 0;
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
    SaveBacklog(false);  // also takes in entries added while the file was read
    while (!Stopping()) {
      try {
        SendNext();
      } catch (const std::exception& e) {
        Plain(std::string("上传线程异常 ->") + e.what());
      } catch (...) {
        Plain("上传线程异常");
      }
      WaitStop(kPollMs);
    }
    SaveBacklog(true);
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
           const char* fileName, const char* sideName, IUploadLog* log) {
  if (!s->stopEvent) throw std::runtime_error("无法创建事件");
  s->host = std::move(host);
  s->port = port;
  s->backlogPath = JoinPath(dir.empty() ? ModuleDir() : dir, fileName);
  s->sidePath = JoinPath(dir.empty() ? ModuleDir() : dir, sideName);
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
    s->Plain("上传线程没有及时结束, 直接保存未上传的记录");
    s->SaveBacklog(true, kStopGraceMs);
    static TNullLog quiet;
    s->log = &quiet;  // the caller's log may go away before the thread ends
  }
}

// The queue of one worker, and the backlog writing common to both kinds.
template <class T>
struct TQueueState : TUploadState {
  std::deque<T> queue;

  std::optional<T> Front() {
    TLock l(queueLock);
    if (queue.empty()) return std::nullopt;
    return queue.front();
  }
  void RemoveFirst() {
    {
      TLock l(queueLock);
      if (!queue.empty()) queue.pop_front();
    }
    SaveBacklog(false, INFINITE);
  }
  void Append(const T& item) {
    {
      TLock l(queueLock);
      queue.push_back(item);
    }
    SaveBacklog(false, INFINITE);
  }
  // The backlog's entries go ahead of any added while it was being read.
  void PutFirst(std::vector<T> items) {
    TLock l(queueLock);
    queue.insert(queue.begin(), items.begin(), items.end());
  }
  size_t Pending() override {
    TLock l(queueLock);
    return queue.size();
  }

  virtual std::string BacklogText(const std::vector<T>& items) = 0;
  virtual void LogSaved(size_t n) = 0;
  virtual void LogNothingToSave() {}
  virtual void LogSaveFailure(const std::string& message, bool preparing) = 0;
  virtual void LogDeleteFailure(const std::string& message) = 0;
  virtual const char* BacklogWhat() const = 0;

  // Makes the file match the queue. Before the backlog has been read at
  // start the file still holds entries not yet queued, so it is left alone.
  // The entry at the head can never be sent: it goes to the side file
  // (first, so that a kill in between keeps it in the queue rather than
  // losing it), then leaves the queue. False when the side file could not
  // be written: the entry stays.
  bool GiveUp(const T& item, const std::string& reason) {
    try {
      TLock f(fileLock);
      std::string existing = FileExists(sidePath) ? ReadWholeFile(sidePath, kMaxBacklogBytes) : std::string();
      auto text = AddToSideFile(existing, OneEntryText(item), reason, NowText());
      if (!text) {
        MoveSideAside();
        text = AddToSideFile("", OneEntryText(item), reason, NowText());
      }
      if (!text) throw std::runtime_error("无法生成记录");
      WriteFileReplacing(sidePath, *text);
    } catch (const std::exception& e) {
      Plain(Format("%s无法写入 %s: %s", GivenUpWhat(), ExtractFileName(sidePath).c_str(), e.what()));
      return false;
    }
    Plain(Format("%s已移到 %s (%s): %s", GivenUpWhat(), ExtractFileName(sidePath).c_str(), reason.c_str(),
                 Describe(item).c_str()));
    RemoveFirst();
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
  void SendHead(const T& cur, Attempt attempt) {
    for (;;) {
      TAttempt a = attempt(cur);
      TRetryPolicy::TNext next;
      switch (a.kind) {
        case TAttempt::Accepted:
          retry.Accepted();
          RemoveFirst();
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
      if (WaitStop(next.delayMs)) return;
    }
  }

  TRetryPolicy retry;  // the worker thread's own
  virtual std::string OneEntryText(const T& item) = 0;
  virtual std::string Describe(const T& item) = 0;
  virtual const char* GivenUpWhat() const = 0;

  void SaveBacklog(bool final, DWORD lockWaitMs) noexcept override {
    try {
      TTryLock f(fileLock, lockWaitMs);
      if (!f.Held()) {
        Plain("历史记录文件被占用, 未能保存");
        return;
      }
      if (!loaded) return;
      std::vector<T> items;
      {
        TLock l(queueLock);
        items.assign(queue.begin(), queue.end());
      }
      if (blocked && FileExists(backlogPath)) {
        MoveAside(BacklogWhat());
        if (blocked) return;
      }
      blocked = false;
      if (items.empty()) {
        try {
          DeleteFileIfExists(backlogPath);
        } catch (const std::exception& e) {
          LogDeleteFailure(e.what());
        }
        if (final) LogNothingToSave();
        return;
      }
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
        return;
      }
      if (final) LogSaved(items.size());
    } catch (...) {
    }
  }
};

// ---- call logs ---------------------------------------------------------------

struct TTalkState final : TQueueState<call::TTalkInfo> {
  std::function<std::string()> loginGuid;

  std::string BacklogText(const std::vector<call::TTalkInfo>& items) override {
    return WriteCallLogBacklog(items, RegionalDateText);
  }
  void LogSaved(size_t n) override { Plain(Format("保存 %d 条话单到本地 ", int(n))); }
  void LogSaveFailure(const std::string& m, bool preparing) override {
    Plain(Format(preparing ? "保存话单到本地时异常-4 ->%s" : "保存话单到本地时异常-3 ->%s", m.c_str()));
  }
  void LogDeleteFailure(const std::string& m) override { Plain(Format("保存话单到本地时异常-3 ->%s", m.c_str())); }
  const char* BacklogWhat() const override { return "无法读取的历史话单文件"; }

  void Load() override {
    if (!FileExists(backlogPath)) {
      Detail("无历史话单");
      return;
    }
    TLock f(fileLock);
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
    std::vector<call::TTalkInfo> good;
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
    PutFirst(std::move(good));
    loaded = true;
  }

  std::string OneEntryText(const call::TTalkInfo& item) override {
    return WriteCallLogBacklog({item}, RegionalDateText);
  }
  std::string Describe(const call::TTalkInfo& cur) override {
    return Format("话单 TelNo:%s VocID:%s Time:%s", cur.CallerID.c_str(), cur.guidVocID.c_str(),
                  FormatCloudTime(cur.tmStart).c_str());
  }
  const char* GivenUpWhat() const override { return "无法上传的话单"; }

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
    std::optional<call::TTalkInfo> cur = Front();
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
  std::string BacklogText(const std::vector<call::TVocFileInfo>& items) override { return WriteVocBacklog(items); }
  void LogSaved(size_t n) override { Plain(Format("保存了 %d 个语音文件到本地", int(n))); }
  void LogNothingToSave() override { Detail("没有语音文件要保存"); }
  void LogSaveFailure(const std::string& m, bool) override {
    Plain(Format("保存语音文件到本地异常-30:%s", m.c_str()));
  }
  void LogDeleteFailure(const std::string& m) override { Plain(Format("删除历史语音文件异常-23 %s", m.c_str())); }
  const char* BacklogWhat() const override { return "无法读取的历史语音文件列表"; }

  void Load() override {
    if (!FileExists(backlogPath)) {
      Plain("没有历史语音文件");
      return;
    }
    TLock f(fileLock);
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
    std::vector<call::TVocFileInfo> good;
    for (const auto& item : r.items) {
      if (item.error.empty()) {
        good.push_back(item.value);
        Detail(Format("提交了一个历史语音文件: %s", item.value.locFile.c_str()));
      } else {
        Plain(Format("提交历史语音文件: %s 异常-20  %s", item.value.locFile.c_str(), item.error.c_str()));
      }
    }
    if (!r.Complete()) MoveAside(BacklogWhat());
    PutFirst(std::move(good));
    loaded = true;
  }

  std::string OneEntryText(const call::TVocFileInfo& item) override { return WriteVocBacklog({item}); }
  std::string Describe(const call::TVocFileInfo& cur) override { return cur.locFile; }
  const char* GivenUpWhat() const override { return "无法上传的语音文件"; }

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
    std::optional<call::TVocFileInfo> cur = Front();
    if (!cur) return;
    // A call without a recording: nothing to send, nothing to keep.
    if (cur->locFile.empty()) {
      RemoveFirst();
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
  Start(s_, std::move(host), port, backlogDir, kCallLogBacklogName, kCallLogSideName, log);
}

TTrdUploadTalkLog::~TTrdUploadTalkLog() { Stop(s_); }
void TTrdUploadTalkLog::AskToStop() noexcept { cloud::AskToStop(s_); }

void TTrdUploadTalkLog::AddTalkLog(const call::TTalkInfo& info) noexcept { Talk(s_).Add(info); }

void TTrdUploadTalkLog::AddTalkLog(int32_t UserID, const std::string& CallerID, int32_t TalkType,
                                   const LocalTime& tmStart, const LocalTime& tmEnd, const std::string& guidVocID,
                                   const std::string& locFile, const std::string& CompanyName,
                                   const std::string& ClientName, const std::string& Corp,
                                   const std::string& Province, const std::string& City) noexcept {
  try {
    call::TTalkInfo i;
    i.UserID = UserID;
    i.CallerID = CallerID;
    i.CompanyName = CompanyName;
    i.ClientName = ClientName;
    i.Corp = Corp;
    i.Province = Province;
    i.City = City;
    i.TalkType = TalkType;
    i.tmStart = tmStart;
    i.tmEnd = tmEnd;
    i.guidVocID = guidVocID;
    i.locFile = locFile;
    Talk(s_).Add(i);
  } catch (...) {
    s_->Plain("添加上传话单请求异常:");
  }
}

void TTrdUploadTalkLog::AddMissedCall(int32_t UserID, const std::string& CallerID, const std::string& guidVocID,
                                      const LocalTime& time, const std::string& CompanyName,
                                      const std::string& ClientName, const std::string& Corp,
                                      const std::string& Province, const std::string& City) noexcept {
  AddTalkLog(UserID, CallerID, 11, time, time, guidVocID, std::string(), CompanyName, ClientName, Corp, Province,
             City);
}

size_t TTrdUploadTalkLog::Pending() const noexcept { return s_->Pending(); }
bool TTrdUploadTalkLog::BacklogLoaded() const noexcept { return s_->loaded; }
const std::string& TTrdUploadTalkLog::BacklogFile() const noexcept { return s_->backlogPath; }

TTrdUploadVocFile::TTrdUploadVocFile(std::string host, int32_t port, std::string backlogDir, IUploadLog* log) {
  s_ = std::make_shared<TVocState>();
  Start(s_, std::move(host), port, backlogDir, kVocBacklogName, kVocSideName, log);
}

TTrdUploadVocFile::~TTrdUploadVocFile() { Stop(s_); }
void TTrdUploadVocFile::AskToStop() noexcept { cloud::AskToStop(s_); }

void TTrdUploadVocFile::AddVocFile(const call::TVocFileInfo& info) noexcept { Voc(s_).Add(info); }

void TTrdUploadVocFile::AddVocFile(int32_t UserID, const std::string& guidVocID, const std::string& locFile) noexcept {
  try {
    Voc(s_).Add(call::TVocFileInfo{UserID, guidVocID, locFile});
  } catch (...) {
    s_->Plain("提交语音文件上传请求异常-40:");
  }
}

size_t TTrdUploadVocFile::Pending() const noexcept { return s_->Pending(); }
bool TTrdUploadVocFile::BacklogLoaded() const noexcept { return s_->loaded; }
const std::string& TTrdUploadVocFile::BacklogFile() const noexcept { return s_->backlogPath; }

}  // namespace lark::cloud
