#include "control/core/callmachine.h"

#include "cloud/core/answer.h"
#include "common/core/strformat.h"

namespace lark::call {

namespace {

using N = TDeviceNotice;

// "|kind|info" after the number in event 3.
std::string KindAndInfo(uint8_t kind, const std::string& info) {
  return Format("|%d|%s", int(kind), info.c_str());
}

}  // namespace

TCallMachine::TCallMachine(const TCallPorts& ports) : p_(ports) {}

bool TCallMachine::Fire(int32_t event, int32_t iParam, const std::string& sParam) {
  const int32_t call = FCallSeq;
  const TCallState state = FCallState;
  p_.events.FireEvt(event, iParam, sParam);
  return FCallSeq == call && FCallState == state;
}

bool TCallMachine::LoggedIn() const { return p_.context.LoginState() == login::kAccepted; }

void TCallMachine::SetClientInfo(std::string companyName, std::string clientName) {
  FCompanyName = std::move(companyName);
  FClientName = std::move(clientName);
}

TCallerInfoAnswer TCallerInfoAnswer::Read(std::string text) {
  TCallerInfoAnswer r;
  static_cast<cloud::TCallerInfo&>(r) = cloud::ReadCallerInfo(text);
  r.text = std::move(text);
  return r;
}

void TCallMachine::OnCallerInfoAnswer(int32_t callSeq, const TCallerInfoAnswer& a) {
  if (callSeq != FCallSeq) return;
  p_.events.FireEvt(ev::kCallerInfo, 0, a.text);
  // The answer belongs to the call, not to its state; a call the handler
  // ended wants nothing of it.
  if (FCallSeq != callSeq) return;
  FProvince = a.province;
  FClientName = a.clientName;
  FCompanyName = a.companyName;
  FCorp = a.corp;
  FTag = a.tag;
  if (!a.text.empty()) {
    FCity = a.city;
    FUrlHost = a.urlHost;
    FUrlCaption = a.urlCaption;
    FNote = a.note;
  }
  p_.alert.ShowCallerInfo(TCallerInfoText{FNumber, FProvince + FCity, FClientName, FCompanyName, FCorp, FUrlHost,
                                          FUrlCaption, FNote});
}

// ---- timer -----------------------------------------------------------------

void TCallMachine::ArmStateTimer(int32_t ms) {
  FStateTimerStart = p_.clock.TickMs();
  FStateTimeout = ms;
  FStateTimerOn = true;
}

void TCallMachine::OnStateTick() {
  if (!FStateTimerOn) return;
  if (p_.clock.TickMs() - FStateTimerStart > FStateTimeout) {
    FStateTimerOn = false;
    OnDeviceEvent(N::DN_TIMEOUT, 0, {});
  }
}

// ---- dispatch --------------------------------------------------------------

void TCallMachine::EnterState(TCallState state, int32_t param, std::string text) {
  FCallState = state;
  OnDeviceEvent(N::DN_ENTER, param, std::move(text));
}

void TCallMachine::OnDeviceEvent(int32_t event, int32_t param, std::string text) {
  const auto n = static_cast<N>(event);
  // The box's status is the same news in every state.
  if (n == N::DN_STATUS) {
    const bool goOn = Fire(ev::kDeviceNotice, notice::kStatusBase + param, text);
    if (param == 1) FDeviceReady = true;  // true whatever the handler did
    if (!goOn) return;
    if (param == 1)
      OnDeviceEvent(N::DN_READY, 0, {});
    else if (param == 0 || (param >= 2 && param <= 4))  // unplugged, closed, error, alarm
      EndCallOnBoxLost();
    return;
  }
  switch (FCallState) {
    case TCallState::ST_WAITDEVICE: OnWaitDevice(n); break;
    case TCallState::ST_IDLE: OnIdle(n, text); break;
    case TCallState::ST_CALLERID: OnCallerIdState(n, text); break;
    case TCallState::ST_RING: OnRingState(n, text); break;
    case TCallState::ST_OFFHOOK: OnOffHook(n, text); break;
    case TCallState::ST_DIAL: OnDial(n, text); break;
    case TCallState::ST_DIALEXT: OnDialExt(n, text); break;
    case TCallState::ST_TALK: OnTalk(n, text); break;
  }
}

// ---- states ----------------------------------------------------------------

void TCallMachine::OnWaitDevice(N n) {
  switch (n) {
    case N::DN_ENTER: ArmStateTimer(10000); break;
    case N::DN_READY: EnterState(TCallState::ST_IDLE); break;
    case N::DN_TIMEOUT:
      if (Fire(ev::kDeviceNotice, notice::kInit, kReplugBoxText))
        EnterState(TCallState::ST_WAITDEVICE);  // arms the next 10 seconds
      break;
    default: break;
  }
}

void TCallMachine::OnIdle(N n, const std::string& text) {
  switch (n) {
    case N::DN_ENTER: IdleReset(); break;
    case N::DN_RING: EnterState(TCallState::ST_RING); break;
    case N::DN_CALLERID: EnterState(TCallState::ST_CALLERID, 0, text); break;
    case N::DN_OFFHOOK: EnterState(TCallState::ST_OFFHOOK); break;
    default: break;
  }
}

void TCallMachine::OnCallerIdState(N n, const std::string& text) {
  switch (n) {
    case N::DN_ENTER:
      FCallType = ctIncoming;
      NewCallGuid();
      if (OnCallerId(text)) ArmStateTimer(6000);
      break;
    case N::DN_RING: EnterState(TCallState::ST_RING); break;
    case N::DN_TIMEOUT:
      if (OnMissedCall()) EnterState(TCallState::ST_IDLE);
      break;
    default: break;  // a handset lifted before the first ring means nothing
  }
}

void TCallMachine::OnRingState(N n, const std::string& text) {
  switch (n) {
    case N::DN_ENTER:
      NewCallGuid();
      FCallType = ctIncoming;
      ++FRingCount;
      OnRing();
      break;
    case N::DN_RING:
      ++FRingCount;
      OnRing();
      break;
    case N::DN_CALLERID: (void)OnCallerId(text); break;
    case N::DN_OFFHOOK: EnterState(TCallState::ST_TALK); break;
    case N::DN_TIMEOUT:
      if (OnMissedCall()) EnterState(TCallState::ST_IDLE);
      break;
    default: break;
  }
}

void TCallMachine::OnOffHook(N n, const std::string& text) {
  switch (n) {
    case N::DN_ENTER:
      NewCallGuid();
      FDigits.clear();
      FCallType = ctOutgoing;
      // A direct line dials outside at once; behind an exchange the first
      // key decides. The state moves before the event (which shows
      // nothing of it), so that a key let in by the host's handler is
      // dialled as it would be after the handler.
      if (p_.context.LineType() == 0) EnterState(TCallState::ST_DIAL);
      (void)Fire(ev::kOffHook, 0, {});
      break;
    case N::DN_ONHOOK:
      if (Fire(ev::kHangUp, 0, {})) EnterState(TCallState::ST_IDLE);
      break;
    case N::DN_DTMF: {
      const std::string& prefix = p_.context.PrefixDTMF();
      if (!text.empty() && !prefix.empty() && text[0] == prefix[0]) {
        // The prefix key is not part of the number. Dialling starts before
        // its event, for the same reason as above.
        EnterState(TCallState::ST_DIAL);
        (void)Fire(ev::kKey, 0, text);
      } else {
        EnterState(TCallState::ST_DIALEXT, 0, text);
      }
      break;
    }
    default: break;
  }
}

void TCallMachine::OnDial(N n, const std::string& text) {
  switch (n) {
    case N::DN_ONHOOK:
      if (Fire(ev::kHangUp, 0, {})) EnterState(TCallState::ST_IDLE);
      break;
    case N::DN_DTMF:
      // The key is taken before its event: a next key let in by the host's
      // handler must come after it in the number.
      FDigits += text;
      FNumber = FDigits;
      if (const dial::TTelRule* rule = p_.context.DialRule())
        rule->FeedDialledNumber(FDigits, FTelAttr);
      if (!Fire(ev::kKey, 0, text)) break;
      if (FTelAttr.Stage == dial::tsComplete)
        OnDialComplete();
      else
        ArmStateTimer(10000);
      break;
    case N::DN_TIMEOUT: OnDialComplete(); break;
    default: break;
  }
}

void TCallMachine::OnDialExt(N n, const std::string& text) {
  switch (n) {
    case N::DN_ENTER:  // the entry text is the first key
    case N::DN_DTMF: OnDialExtKey(text); break;
    case N::DN_ONHOOK:
      if (Fire(ev::kHangUp, 0, {})) EnterState(TCallState::ST_IDLE);
      break;
    default: break;
  }
}

void TCallMachine::OnDialExtKey(const std::string& key) {
  // Taken before its event, as in ST_DIAL.
  FDigits += key;
  FCallClass = ccExtensionDialled;
  if (!Fire(ev::kKey, 0, key)) return;
  if (int64_t(FDigits.size()) < p_.context.ExtNoLen()) return;
  FNumber = FDigits;
  FLookupNumber = FDigits;
  FCompanyName = kInternalLine;
  TCallerInfoText info;
  info.number = FNumber;
  info.area = kInternalLine;
  p_.alert.ShowCallerInfo(info);
  if (Fire(ev::kNumber, ccExtensionDialled, FNumber)) EnterState(TCallState::ST_TALK);
}

void TCallMachine::OnTalk(N n, const std::string& text) {
  switch (n) {
    case N::DN_ENTER:
      StopStateTimer();
      OnTalkStart();
      break;
    case N::DN_ONHOOK:
      SubmitFinishedCall();
      if (Fire(ev::kHangUp, 0, {})) EnterState(TCallState::ST_IDLE);
      break;
    case N::DN_DTMF: (void)Fire(ev::kKey, 0, text); break;
    default: break;
  }
}

// ---- call steps ------------------------------------------------------------

void TCallMachine::IdleReset() {
  p_.log.WriteDetailLog("EnterState ST_IDLE");
  ++FCallSeq;
  FRingCount = 0;
  FCallType = ctIdle;
  FNumber.clear();
  FLookupNumber.clear();
  FCompanyName.clear();
  FCorp.clear();
  FProvince.clear();
  FCity.clear();
  FTag.clear();
  FCallGuid.clear();
  // The client name goes with the other caller fields: left in place it
  // would be logged with the next call that has neither a lookup answer
  // nor SetClientInfo. The link and note only feed the alert window and
  // stay until the next answer replaces them.
  FClientName.clear();
  dial::TTelRule::ResetTelAttr(FTelAttr, p_.context.LocalInfo());
  StopStateTimer();
}

void TCallMachine::NewCallGuid() { FCallGuid = GuidText(p_.guids.NewGuid()); }

void TCallMachine::ClassifyCallerLine() {
  const std::string& prefix = p_.context.PrefixCID();
  if (p_.context.LineType() == 1 && !prefix.empty()) {
    if (FNumber.size() >= prefix.size() && FNumber.compare(0, prefix.size(), prefix) == 0) {
      FCallClass = ccOutsideCaller;
      FLookupNumber = FNumber.substr(prefix.size());
    } else {
      FCallClass = ccInternalCaller;
      FLookupNumber = FNumber;
    }
  } else {
    FCallClass = ccOutsideCaller;
    FLookupNumber = FNumber;
  }
}

bool TCallMachine::OnCallerId(const std::string& number) {
  FNumber = number;
  ClassifyCallerLine();
  if (FCallClass == ccInternalCaller) {
    FCompanyName = kInternalLine;
    p_.alert.ShowIncoming(FNumber);
    TCallerInfoText info;
    info.number = FNumber;
    info.area = kInternalLine;
    p_.alert.ShowCallerInfo(info);
    return Fire(ev::kNumber, ccInternalCaller, FNumber);
  }
  const dial::TLocalInfo& local = p_.context.LocalInfo();
  FTelAttr.Kind = dial::tkFixed;
  FTelAttr.Province = local.Province;
  FTelAttr.City = local.City;
  if (const dial::TTelRule* rule = p_.context.DialRule())
    rule->ClassifyCallerNumber(FLookupNumber, FTelAttr);
  if (FTelAttr.Kind == dial::tkShortNo) {
    // A service of the rule file names itself; the cloud is not asked.
    FCompanyName = FTelAttr.ServiceName;
    TCallerInfoText info;
    info.number = FNumber;
    info.area = FTelAttr.Province + FTelAttr.City;
    info.company = FTelAttr.ServiceName;
    p_.alert.ShowCallerInfo(info);
    return Fire(ev::kNumber, ccOutsideCaller,
                FNumber + KindAndInfo(FTelAttr.Kind, FTelAttr.ServiceName));
  }
  p_.alert.ShowIncoming(FNumber);
  const int32_t call = FCallSeq;
  const bool goOn = Fire(ev::kNumber, ccOutsideCaller,
                         FNumber + KindAndInfo(FTelAttr.Kind, dial::CallerInfoText(FTelAttr)));
  // The lookup belongs to the call, not to its state: a handset lifted
  // inside the handler answers this very caller, whose data is still
  // wanted. A call already over wants nothing.
  if (FCallSeq == call && LoggedIn() && !FLookupNumber.empty())
    p_.lookup.StartLookup(FLookupNumber, FCallSeq);
  return goOn;
}

void TCallMachine::OnDialComplete() {
  FLookupNumber = dial::DialledLookupNumber(FDigits, FTelAttr);
  FCallClass = ccOutsideDialled;
  if (!Fire(ev::kNumber, ccOutsideDialled,
            FNumber + KindAndInfo(FTelAttr.Kind, dial::DialledInfoText(FTelAttr))))
    return;
  if (FTelAttr.Kind == dial::tkShortNo) {
    FCompanyName = FTelAttr.ServiceName;
    FProvince = FTelAttr.Province;
    FCity = FTelAttr.City;
    TCallerInfoText info;
    info.number = FNumber;
    info.area = FProvince + FCity;
    info.name = FTelAttr.ServiceName;
    p_.alert.ShowCallerInfo(info);
  } else if (LoggedIn() && !FLookupNumber.empty()) {
    // The cloud keeps fixed lines with their area code; a local number is
    // dialled without it.
    FLookupNumber = dial::WithLocalAreaCode(FLookupNumber, FTelAttr.Kind, p_.context.LocalInfo());
    p_.lookup.StartLookup(FLookupNumber, FCallSeq);
  }
  EnterState(TCallState::ST_TALK);
}

void TCallMachine::OnRing() {
  if (FRingCount == 1)
    p_.alert.ShowRinging(FLookupNumber);
  else
    p_.alert.ShowRingCount(FRingCount);
  ArmStateTimer(6000);
  (void)Fire(ev::kRing, FRingCount, FLookupNumber);
}

TTalkInfo TCallMachine::CallRecord(std::string callerId) const {
  TTalkInfo t;
  t.UserID = p_.context.AgentID();
  t.CallerID = std::move(callerId);
  t.CompanyName = FCompanyName;
  t.ClientName = FClientName;
  t.Corp = FCorp;
  t.Province = FProvince;
  t.City = FCity;
  t.guidVocID = FCallGuid;
  return t;
}

void TCallMachine::QueueMissedCall() {
  if (!LoggedIn()) return;
  // A missed call starts and ends at the moment the miss was decided, and
  // has no recording.
  TTalkInfo t = CallRecord(FLookupNumber);
  t.TalkType = ctMissed;
  t.tmStart = t.tmEnd = p_.clock.Now();
  p_.uploads.AddTalkLog(t);
}

bool TCallMachine::OnMissedCall() {
  p_.alert.ShowMissed();
  QueueMissedCall();
  return Fire(ev::kMissed, FRingCount, FLookupNumber);
}

void TCallMachine::OnTalkStart() {
  FTalkStart = p_.clock.Now();
  if (!StartRecording()) return;
  if (FCallType == ctIncoming)
    p_.alert.ShowAnswered();
  else
    p_.alert.ShowOutgoing(FNumber);
  (void)Fire(ev::kTalk, FCallType, FNumber + "|" + FCallGuid);
}

void TCallMachine::EndCallOnBoxLost() {
  switch (FCallState) {
    case TCallState::ST_WAITDEVICE:
    case TCallState::ST_IDLE: return;  // no call to end; the next ring still counts
    case TCallState::ST_CALLERID:
    case TCallState::ST_RING:
      // Nobody answered through the box: the caller is missed.
      if (!OnMissedCall()) return;
      break;
    case TCallState::ST_TALK:
      SubmitFinishedCall();
      [[fallthrough]];
    case TCallState::ST_OFFHOOK:
    case TCallState::ST_DIAL:
    case TCallState::ST_DIALEXT:
      if (!Fire(ev::kHangUp, 0, {})) return;
      break;
  }
  // Over as at a hang-up (a new call number), then the box is waited for
  // as at start: its ready notice leads back to ST_IDLE, and until then
  // the agent is told every 10 seconds to plug it in again.
  EnterState(TCallState::ST_IDLE);
  EnterState(TCallState::ST_WAITDEVICE);
}

void TCallMachine::FinishOnClose() {
  switch (FCallState) {
    case TCallState::ST_CALLERID:
    case TCallState::ST_RING: QueueMissedCall(); break;
    case TCallState::ST_TALK: SubmitFinishedCall(); break;
    default: break;  // nothing is queued for a call still being dialled
  }
}

}  // namespace lark::call
