// The call state machine: turns the phone box's raw line signals (ring,
// caller number, handset up and down, keys, box status) into calls, and the
// recording decisions that go with a conversation.
//
// Contract
//  * Pure: no Windows header; builds natively and for Windows. Everything
//    the machine does to the world goes out through the ports of
//    callports.h (events, alert window, recorder, caller lookup, upload
//    queues, GUIDs, log); everything it reads of the control comes through
//    ICallContext.
//  * Threading: window thread only. The driver's callback, TestEvent, the
//    100 ms timer and the worker answers all arrive on the control's window
//    thread, so nothing here locks. The machine re-enters itself through
//    EnterState (entry actions run nested in the handler that caused the
//    change), and the host may re-enter it from an event handler; both are
//    allowed, concurrent calls from two threads are not.
//  * Re-entrance from the host: every event is raised synchronously, and
//    the handler may feed the machine (TestEvent, or a message loop that
//    lets the box's next signal in). What happened inside the handler
//    wins: after each raised event, the transition that raised it goes on
//    only while the machine is still in the same call (FCallSeq) and the
//    same state. A hang-up inside a handler is therefore never followed by
//    the rest of the call it ended.
//  * Ownership: TCallMachine holds references to its ports and owns none;
//    the control owns the machine and the ports and keeps the ports alive at
//    least as long as the machine. The call fields are the machine's own:
//    the control changes them only through inputs (SetClientInfo, the
//    caller information answer, the device start) and reads them through
//    the accessors.
//  * Exceptions: the machine throws none of its own; it absorbs the two
//    failures that the ports are allowed to raise (callports.h). The
//    Windows side still guards its callback and timer entry points.
//  * Binding: the machine starts in ST_IDLE's value with nothing entered;
//    the control binds it to notifications and then enters ST_WAITDEVICE
//    or ST_IDLE explicitly (StartDevice, TestRun).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/core/callerinfo.h"
#include "control/core/callports.h"
#include "control/core/ldevents.h"
#include "dialrules/core/telrule.h"

namespace lark::call {

enum class TCallState : int32_t {
  ST_WAITDEVICE = -1,  // device open, the box has not reported ready
  ST_IDLE = 0,
  ST_CALLERID = 1,  // a caller number arrived before the first ring
  ST_RING = 2,
  ST_OFFHOOK = 3,  // handset up with nothing ringing, nothing dialled yet
  ST_DIAL = 4,     // an outside number is being dialled
  ST_DIALEXT = 5,  // an internal extension is being dialled
  ST_TALK = 6,
};

// Notifications: the driver's codes, then the machine's own.
enum class TDeviceNotice : int32_t {
  DN_RING = 0,
  DN_CALLERID = 2,  // text: the caller number
  DN_OFFHOOK = 3,
  DN_ONHOOK = 4,
  DN_DTMF = 5,     // text: the key
  // param: 0 unplugged, 1 ready, 2 closed, 3/4 error; text: the driver's.
  // Unplugged, closed, error or alarm ends a call in progress and waits for
  // the box again; other values are only reported.
  DN_STATUS = 32,
  DN_ENTER = 1000,
  DN_READY = 1006,
  DN_TIMEOUT = 1007,
};

// Texts of the notices the machine raises itself.
inline constexpr const char kReplugBoxText[] = "初始化失败,请重新插入电话助理盒";
inline constexpr const char kNoVocFileNameText[] = "录音文件名为空";
inline constexpr const char kRecordFailedText[] = "启动录音失败";
inline constexpr const char kInternalLine[] = "内线";
inline constexpr const char kTestVocFileName[] = "ThisIsLarkdialTestVoc.wav";

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GuidText(const TGuid& g);

// Recording names. The day folder: <moduleDir>\VocFile\yymmdd of the start;
// the file: <agent>_yymmddhhnnss_<type>.wav, or the test file's name.
std::string VocDayFolder(std::string_view moduleDir, const LocalTime& start);
std::string VocFileName(int32_t agentId, const LocalTime& start, int32_t callType, bool testMode);

// What TestEvent(TeleAction, sParam) does, in this order: set TestMode on
// (testModeOn), deliver `notice` (when hasNotice) with sParam as its text
// and param 0, park the alert window (park), set TestMode off (testModeOff).
struct TTestEventPlan {
  bool testModeOn = false;
  bool hasNotice = false;
  TDeviceNotice notice = TDeviceNotice::DN_RING;
  bool park = false;
  bool testModeOff = false;
};
TTestEventPlan PlanTestEvent(int32_t teleAction);

// The cloud's answer to a caller lookup (TTrdGetCallerInfo), read field by
// field (absent fields empty). An empty text is no answer: only the
// province, names, corporation and tag are cleared by it; the city, link
// and note stay as they were.
struct TCallerInfoAnswer : cloud::TCallerInfo {
  std::string text;  // as received: event 4's sParam

  static TCallerInfoAnswer Read(std::string text);
};

class TCallMachine {
 public:
  explicit TCallMachine(const TCallPorts& ports);
  TCallMachine(const TCallMachine&) = delete;
  TCallMachine& operator=(const TCallMachine&) = delete;

  // The machine: one notification from the driver, TestEvent or itself.
  // Unknown codes, and codes the current state does not list, are ignored.
  void OnDeviceEvent(int32_t event, int32_t param, std::string text);
  void OnDeviceEvent(TDeviceNotice event, int32_t param, std::string text) {
    OnDeviceEvent(static_cast<int32_t>(event), param, std::move(text));
  }
  // Sets the state and runs its entry actions (DN_ENTER with param, text).
  void EnterState(TCallState state, int32_t param = 0, std::string text = {});
  // The 100 ms timer: fires DN_TIMEOUT once the armed wait is strictly
  // exceeded in whole milliseconds.
  void OnStateTick();

  // SetClientInfo: the names of the current call, or of the next one.
  void SetClientInfo(std::string companyName, std::string clientName);

  // The caller information answer of the lookup tagged with `callSeq`; an
  // answer for another call is ignored. Event 4 carries the answer's text
  // first; the caller fields are then replaced in one place and the alert
  // window shown them, unless the host's handler ended the call.
  void OnCallerInfoAnswer(int32_t callSeq, const TCallerInfoAnswer& answer);

  // The device start: the box's ready notice counts from the moment the
  // driver is being loaded (it may come inside the open call), and the
  // first state is chosen by it (ST_IDLE when ready, else ST_WAITDEVICE).
  void DeviceLoadStarted() { FDeviceReady = false; }
  bool DeviceReady() const { return FDeviceReady; }

  // The control is being destroyed: a conversation is finished as a
  // hang-up (recording stopped, call log and recording queued) and a call
  // still ringing is queued as a missed call. Nothing is raised to the
  // host and no state is entered; the machine is not fed afterwards.
  void FinishOnClose();

  // ---- the call, read-only ----
  TCallState State() const { return FCallState; }
  int32_t CallSeq() const { return FCallSeq; }  // +1 at every entry into ST_IDLE
  int32_t CallClass() const { return FCallClass; }
  const std::string& Number() const { return FNumber; }              // as delivered, or as dialled
  const std::string& LookupNumber() const { return FLookupNumber; }  // cloud lookup, events 2 and 9
  const std::string& CompanyName() const { return FCompanyName; }
  const std::string& ClientName() const { return FClientName; }
  const std::string& Corp() const { return FCorp; }
  const std::string& Province() const { return FProvince; }
  const std::string& City() const { return FCity; }
  const std::string& Tag() const { return FTag; }
  const std::string& UrlHost() const { return FUrlHost; }
  const std::string& UrlCaption() const { return FUrlCaption; }
  const std::string& Note() const { return FNote; }
  int32_t RingCount() const { return FRingCount; }
  int32_t CallType() const { return FCallType; }
  const std::string& CallGuid() const { return FCallGuid; }
  const dial::TTelAttr& TelAttr() const { return FTelAttr; }
  bool StateTimerOn() const { return FStateTimerOn; }
  const std::string& VocFile() const { return FVocFile; }  // not emptied between calls
  bool Recording() const { return FRecording; }

 private:
  // Raises the event; true when the machine is still in the call and state
  // it was in before (see Re-entrance above).
  bool Fire(int32_t event, int32_t iParam, const std::string& sParam);
  bool LoggedIn() const;
  void IdleReset();
  void NewCallGuid();
  void ClassifyCallerLine();
  bool OnCallerId(const std::string& number);
  void OnDialComplete();
  void OnRing();
  // The current call as a call log from `callerId`: the agent, the
  // caller's names and places, the call's GUID; type, times and recording
  // are the caller's to set.
  TTalkInfo CallRecord(std::string callerId) const;
  void QueueMissedCall();
  bool OnMissedCall();
  void OnTalkStart();
  void EndCallOnBoxLost();
  void OnDialExtKey(const std::string& key);

  void OnWaitDevice(TDeviceNotice n);
  void OnIdle(TDeviceNotice n, const std::string& text);
  void OnCallerIdState(TDeviceNotice n, const std::string& text);
  void OnRingState(TDeviceNotice n, const std::string& text);
  void OnOffHook(TDeviceNotice n, const std::string& text);
  void OnDial(TDeviceNotice n, const std::string& text);
  void OnDialExt(TDeviceNotice n, const std::string& text);
  void OnTalk(TDeviceNotice n, const std::string& text);

  // ---- the call ----
  TCallState FCallState = TCallState::ST_IDLE;
  int32_t FCallSeq = 0;  // +1 at every entry into ST_IDLE
  int32_t FCallClass = ccOutsideCaller;
  std::string FNumber;       // as the driver delivered it, or as dialled
  std::string FLookupNumber;  // for the cloud lookup and events 2 and 9
  std::string FCompanyName, FClientName, FCorp, FProvince, FCity, FTag;
  std::string FUrlHost, FUrlCaption, FNote;  // alert window link and note
  int32_t FRingCount = 0;
  std::string FDigits;  // keys since the handset went up
  int32_t FCallType = ctIdle;
  LocalTime FTalkStart{}, FTalkEnd{};
  std::string FCallGuid;
  dial::TTelAttr FTelAttr;

  // The single state timer.
  bool FStateTimerOn = false;
  int64_t FStateTimerStart = 0;  // ICallClock::TickMs when armed
  int32_t FStateTimeout = 0;     // ms

  // Recording.
  std::string FVocFile;  // not emptied between calls
  bool FRecording = false;

  // Set when the box reports ready; cleared by DeviceLoadStarted.
  bool FDeviceReady = false;

  // Pieces of the machine.
  void ArmStateTimer(int32_t ms);
  void StopStateTimer() { FStateTimerOn = false; }
  std::string MakeVocFileName();
  // False when the host's handler of event 6 (or of notice 18 or 19) moved
  // the machine on: the conversation's start is then not carried on.
  bool StartRecording();
  void StopRecording();
  void SubmitFinishedCall();

  TCallPorts p_;
};

}  // namespace lark::call
