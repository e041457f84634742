// Ports of the call state machine: everything it needs from the control
// around it, as small interfaces that the Windows side implements and the
// native tests fake. Plus the pure data records the machine hands out
// (the alert window's caller block; the queued call records are in
// common/core/callrecord.h).
//
// Contract
//  * Pure: no Windows header. Text is UTF-8 throughout; the Windows side
//    converts to the ANSI code page or UTF-16 at its own boundary (driver
//    file names, BSTRs, log files).
//  * Every port method is called on the control's window thread only,
//    synchronously, from inside TCallMachine (see callmachine.h). A port may
//    re-enter the machine (the host's event handler may call automation
//    methods that feed it), exactly as the control's own code may.
//  * Ports do not throw, with two tolerated exceptions that the machine
//    absorbs as the control always has: IUploadQueues::AddVocFile (ignored)
//    and the recorder's folder calls (they make the recording name empty).
//    IEventSink::FireEvt in particular reports its own failures
//    ("FireEvt err:") and returns normally.
//  * Ownership: the machine keeps plain references to its ports and owns
//    none of them; the owner keeps them alive for the machine's life.
#pragma once
#include <cstdint>
#include <string>

#include "common/core/callrecord.h"
#include "common/core/txtlog.h"  // LocalTime, IClock
#include "dialrules/core/telrule.h"

namespace lark::call {

using lark::LocalTime;

// ---- Pure data -------------------------------------------------------------

// A GUID as the platform lays it out (same member order and widths as the
// Windows GUID, so the adapter may copy one into the other).
struct TGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};

// The eight texts of the alert window's caller block, in the window's
// order. Absent ones are empty.
struct TCallerInfoText {
  std::string number;
  std::string area;
  std::string name;
  std::string company;
  std::string corporation;  // accepted, not shown
  std::string webAddress;
  std::string webCaption;
  std::string note;
};

// ---- Ports -----------------------------------------------------------------

// Local time for call times and file names, and a monotonic millisecond
// count for the state timer (GetTickCount64 on Windows), so that a change
// of the wall clock never fires or stalls a call's timer.
struct ICallClock : IClock {
  virtual int64_t TickMs() = 0;
  // A date-time in the user's regional short date and long time, for log
  // lines only.
  virtual std::string RegionalDateTime(const LocalTime& t) = 0;
};

// OnLDEvent to the host.
struct IEventSink {
  virtual ~IEventSink() = default;
  virtual void FireEvt(int32_t event, int32_t iParam, const std::string& sParam) = 0;
};

// What the call tells the incoming call alert window.
struct IAlertView {
  virtual ~IAlertView() = default;
  virtual void ShowRinging(const std::string& number) = 0;
  virtual void ShowRingCount(int32_t count) = 0;
  virtual void ShowIncoming(const std::string& number) = 0;
  virtual void ShowCallerInfo(const TCallerInfoText& info) = 0;
  virtual void ShowMissed() = 0;
  virtual void ShowAnswered() = 0;
  virtual void ShowOutgoing(const std::string& number) = 0;
  virtual void ShowHungUp() = 0;
};

// The phone box's recording calls on the control's channel, and the few
// folder operations that naming a recording needs. Paths are full and
// UTF-8 with backslashes.
struct IRecorder {
  virtual ~IRecorder() = default;
  // VD_RecordFile on the control's channel: 0 when the driver started.
  virtual int16_t RecordFile(const std::string& path) = 0;
  // VD_StopRecord on the control's channel; its result means nothing.
  virtual void StopRecord() = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // Creates this one folder level (its parent must exist); false on failure.
  virtual bool MakeFolder(const std::string& path) = 0;
};

// Starts one caller information request (TTrdGetCallerInfo) for the
// number. The control adds its server, agent and window; the answer comes
// back tagged with callSeq and is used only while FCallSeq still has that
// value.
struct ICallerLookup {
  virtual ~ICallerLookup() = default;
  virtual void StartLookup(const std::string& number, int32_t callSeq) = 0;
};

// The two upload queues.
struct IUploadQueues {
  virtual ~IUploadQueues() = default;
  // Reports its own failure ("添加上传话单请求异常:") and returns.
  virtual void AddTalkLog(const TTalkInfo& info) = 0;
  // May throw; the caller ignores the failure.
  virtual void AddVocFile(const TVocFileInfo& info) = 0;
};

struct IGuidMaker {
  virtual ~IGuidMaker() = default;
  virtual TGuid NewGuid() = 0;
};

// The control's text log: plain lines always, detail lines when the detail
// switch is on (the log decides).
struct ICallLog {
  virtual ~ICallLog() = default;
  virtual void WriteLog(const std::string& line) = 0;
  virtual void WriteDetailLog(const std::string& line) = 0;
};

// What the machine reads of the control and the library; it never writes
// any of it.
struct ICallContext {
  virtual ~ICallContext() = default;
  virtual int32_t LoginState() const = 0;  // 1000 while logged in
  virtual int32_t AgentID() const = 0;
  virtual const dial::TLocalInfo& LocalInfo() const = 0;
  virtual int32_t LineType() const = 0;  // 0 direct line, 1 extension
  virtual const std::string& PrefixDTMF() const = 0;
  virtual const std::string& PrefixCID() const = 0;
  virtual int32_t ExtNoLen() const = 0;
  virtual bool TestMode() const = 0;
  // The current dial rules; null before the first load (then numbers are
  // not classified and dialled numbers complete by the 10-second pause).
  virtual const dial::TTelRule* DialRule() const = 0;
  // Folder of the control library, with or without a trailing backslash.
  virtual const std::string& ModuleDir() const = 0;
};

// All ports of one machine.
struct TCallPorts {
  ICallClock& clock;
  IEventSink& events;
  IAlertView& alert;
  IRecorder& recorder;
  ICallerLookup& lookup;
  IUploadQueues& uploads;
  IGuidMaker& guids;
  ICallLog& log;
  const ICallContext& context;
};

}  // namespace lark::call
