// The two long-lived upload workers: call logs (request 1002) and
// recordings (multipart POST). One of each per loaded control library.
//
// Contract
// - Construction starts the worker thread at once. The thread first reads
//   its backlog file from the backlog folder (LDCallLogs.xml /
//   LDVocRecords.xml), queues its entries ahead of anything added
//   meanwhile, then sends the queue's first entry, retrying every 100 ms
//   until the cloud accepts it (call log: State 1000, read by the field
//   scan when the answer is not strict JSON; recording: HTTP status
//   200-299), strictly in order. A call without a recording (empty path)
//   is dropped without a request.
// - AddTalkLog / AddVocFile: any thread (normally the
//   control's window thread); they never throw, and report a failure with
//   the log line of their kind.
// - Durability: every change of the queue is one record appended to a
//   journal beside the backlog (LDCallLogs.journal / LDVocRecords.journal,
//   core/journal.h): an added entry on the adding thread (one write, no
//   flush: it is with the system when AddTalkLog returns, so a killed
//   process loses nothing), a removed one on the worker, flushed before the
//   next entry is sent. The worker flushes the rest and rewrites the
//   journal from the queue when it has grown well past it. The XML backlog
//   is read at start (or the journal, when the last run did not end
//   cleanly) and written at a clean end, after which the journal is
//   deleted. A backlog file that cannot be read (malformed, wrong root, or
//   some entries bad) is renamed aside to "<name>.bad-<time>" with a log
//   line, never deleted; so is a journal that cannot be read.
// - Entries that can never be sent (the recording is gone or too large,
//   the cloud refused it the same way many times, core/retry.h) are moved
//   to LDCallLogs.failed.xml / LDVocRecords.failed.xml beside the backlog,
//   with their reason, and the queue goes on. Retries slow down while the
//   cloud is unreachable. A recording upload ends only when nothing has
//   moved for two minutes.
// - Several processes with the same backlog folder: the first holds the
//   folder's lock file (LDCallLogs.lock) and owns the backlog and its
//   journal; another keeps its entries in a journal of its own
//   (LDCallLogs.<pid>-<tick>.journal, with its own lock file) and sends
//   them itself. Entries such a process leaves behind (killed, or ended
//   with entries unsent) are taken over by the owner once that lock is free.
// - Destruction stops the thread promptly: the request in flight gets
//   kStopGraceMs (counted from AskToStop, if called first) to end in the
//   cloud's answer, then it is cancelled (even on a server that never
//   answers); the destructor waits for the thread, which writes every
//   unsent entry to the backlog file. If the thread does not end within
//   kStopWaitMs after that (a stuck file system), the destructor leaves
//   without touching the files (the journal holds the queue); the thread
//   holds a reference to the library until it has ended.
// - AskToStop: the thread sends nothing new and ends after the exchange in
//   flight; lets several workers use their grace at the same time.
// - Log lines go to an IUploadLog: by default PostLog/PostDetailLog on the
//   worker thread and WriteLog on other threads (win/txtlog_win.h).
// - Text is UTF-8; it is converted to the ANSI code page for the wire.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/core/callrecord.h"

namespace lark::cloud {

// Where the workers' log lines go.
struct IUploadLog {
  virtual ~IUploadLog() = default;
  virtual void Post(const std::string& line) = 0;        // plain, from the worker thread
  virtual void PostDetail(const std::string& line) = 0;  // detail, from the worker thread
  virtual void Write(const std::string& line) = 0;       // plain, from any other thread
};
// PostLog / PostDetailLog / WriteLog of the library's text log.
IUploadLog& DefaultUploadLog();

inline constexpr unsigned kStopGraceMs = 1000;
inline constexpr unsigned kStopWaitMs = 10000;

struct TUploadState;  // shared by a worker object and its thread

// What the two workers have in common: their queue's state, shared with
// the thread, and the thread's end (asked for, then waited for at
// destruction within kStopWaitMs).
class TUploadWorker {
 public:
  TUploadWorker(const TUploadWorker&) = delete;
  TUploadWorker& operator=(const TUploadWorker&) = delete;

  // Entries not yet accepted by the cloud (including the one being sent).
  size_t Pending() const noexcept;
  // True once the backlog file has been read at start.
  bool BacklogLoaded() const noexcept;
  const std::string& BacklogFile() const noexcept;
  // This process's journal (empty until the backlog has been read).
  std::string JournalFile() const noexcept;
  void AskToStop() noexcept;

 protected:
  TUploadWorker() = default;
  ~TUploadWorker();
  std::shared_ptr<TUploadState> s_;
};

class TTrdUploadTalkLog final : public TUploadWorker {
 public:
  // loginGuid: called on the worker thread at every attempt; it must return
  // a consistent copy of the current login GUID (as the login answer gave
  // it). backlogDir: folder of LDCallLogs.xml; empty = the module's folder.
  // log: null = DefaultUploadLog(); must outlive the worker.
  // Throws std::runtime_error when the thread cannot be started.
  TTrdUploadTalkLog(std::string host, int32_t port, std::function<std::string()> loginGuid,
                    std::string backlogDir = {}, IUploadLog* log = nullptr);

  void AddTalkLog(const call::TTalkInfo& info) noexcept;
};

class TTrdUploadVocFile final : public TUploadWorker {
 public:
  // backlogDir and log as above (LDVocRecords.xml).
  TTrdUploadVocFile(std::string host, int32_t port, std::string backlogDir = {}, IUploadLog* log = nullptr);

  void AddVocFile(const call::TVocFileInfo& info) noexcept;
  void AddVocFile(int32_t UserID, const std::string& guidVocID, const std::string& locFile) noexcept;

};

}  // namespace lark::cloud
