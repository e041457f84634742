/*
 * Turns the telephony control's events into the main window's model. Each event gets a description
 * and a log line, may change the call record, number display, area label, lamp or status, and
 * lists the window actions it needs. The free functions hold the text tables and the parsing, so
 * they can be tested alone, and OnLDEvent calls them. TCallView keeps one current call and the
 * lamp's state start, read from the injected clock; SetLedState restarts that clock only on a real
 * change.
 */
#include "desktop/core/callview.h"

#include <utility>

#include "cloud/core/answer.h"
#include "cloud/core/callerinfo.h"
#include "common/core/callrecord.h"
#include "common/core/intparse.h"
#include "common/core/strformat.h"
#include "control/core/ldevents.h"

namespace lark::desktop {
namespace {

namespace ev = call::ev;
namespace notice = call::notice;
namespace login = call::login;
using call::ccExtensionDialled;
using call::ccInternalCaller;
using call::ccOutsideCaller;
using call::ccOutsideDialled;
using call::ctIncoming;
using call::ctOutgoing;

// The system colour of tool-tip backgrounds (COLOR_INFOBK); resolved by the
// window at the boundary.
constexpr int kColorInfoBk = 24;

// Indexed by lamp state 0..5. Only state 1 blinks, and state 4 uses the tool-tip system colour for
// both of its colours.
const TLampState kLamp[kLampStates] = {
    {"设备未初始化", 0x808080, 0x808080, false},
    {"震铃", 0x0000FF, 0x30C4CF, true},
    {"拨号", 0x008000, 0x008000, false},
    {"通话", 0x00FF00, 0x00FF00, false},
    {"挂机", ui::SysColor(kColorInfoBk), ui::SysColor(kColorInfoBk), false},
    {"未接来电", 0x00FFFF, 0x00FFFF, false},
};

}  // namespace

void TCallRecord::Reset() {
  ringCount = 0;
  numberType = 0;
  number.clear();
  cloudNumber.clear();
  info.clear();
  clientName.clear();
  companyName.clear();
  province.clear();
  city.clear();
  corp.clear();
  inCall = false;
}

// The bounds check gives nullptr for kLampNone or any other out-of-range value instead of reading
// past the table.
const TLampState* LampState(int state) {
  return state >= 0 && state < kLampStates ? &kLamp[state] : nullptr;
}

// Example: 90061000 ms is 90061 s, that is 25 h 1 min 1 s, shown as 01:01:01 because the hours are
// taken modulo 24.
std::string ElapsedText(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t s = ms / 1000;
  return Format("%02d:%02d:%02d", int((s / 3600) % 24), int((s / 60) % 60), int(s % 60));
}

// Splits at the first two '|' only: "1|4|a|b" gives number 1, type 4 and info "a|b". Without any
// '|' the whole text is the number, and a type that does not parse reads as 0.
TCallSetup SplitCallSetup(std::string_view sParam) {
  TCallSetup r;
  const size_t first = sParam.find('|');
  if (first == std::string_view::npos) {
    r.number = std::string(sParam);
    return r;
  }
  r.number = std::string(sParam.substr(0, first));
  const std::string_view rest = sParam.substr(first + 1);
  const size_t second = rest.find('|');
  const std::string_view kind = second == std::string_view::npos ? rest : rest.substr(0, second);
  r.numberType = ParseInt32Def(kind, 0);
  if (second != std::string_view::npos) r.info = std::string(rest.substr(second + 1));
  return r;
}

TDeviceNoticeText DeviceNoticeText(int iParam, std::string_view sParam) {
  switch (iParam) {
    case notice::kPrepare: return {"正在初始化设备", "正在初始化设备..."};
    case notice::kLoadDll: return {"Error 15:打开虚设备DLL失败", "打开虚设备DLL失败"};
    case notice::kInit: return {"Error 16:设备初始化失败", "设备初始化失败"};
    case notice::kStep: return {"Error 17:初始化设备时，异常", "初始化设备异常"};
    case notice::kNoVocFileName: return {"Warning 18:录音文件名为空，错误", ""};
    case notice::kRecordFailed: return {"Warning 19:设备启动录音失败", ""};
    case notice::kUnplugged: return {"Error 100:USB拔出告警", "USB拔出告警"};
    case notice::kReady: return {"OK 101:设备初始化正常", "设备正常"};
    case notice::kClosed: return {"Error 102:设备关闭", "设备关闭"};
    case notice::kDeviceError:
    // Device error and alarm share one description carrying their own code, and neither sets a
    // status.
    case notice::kDeviceAlarm: return {Format("Error %d :设备错误或告警", iParam), ""};
    // Unknown notices keep the raw text after the code, so the log still shows it.
    default: return {Format("未定义的系统消息 %d  ", iParam) + std::string(sParam), ""};
  }
}

std::string DescribeEvent(int event, int iParam, std::string_view sParam) {
  const std::string s(sParam);
  switch (event) {
    case ev::kDeviceNotice: return DeviceNoticeText(iParam, sParam).description;
    case ev::kRing: return Format("振铃<%d> %s", iParam, s.c_str());
    case ev::kNumber:
      switch (iParam) {
        case ccOutsideCaller: return "外线来电 " + s;
        case ccInternalCaller: return "内线来电 " + s;
        case ccOutsideDialled: return "呼出外线 " + s;
        case ccExtensionDialled: return "呼出内线 " + s;
        default: return Format("未定义的话务类型:%d ", iParam) + s;
      }
    case ev::kCallerInfo: return "云电话本信息 " + s;
    case ev::kOffHook: return "摘机准备呼出";
    case ev::kRecording: return "开始录音 " + s;
    case ev::kHangUp: return "挂机";
    case ev::kKey: return "按键 " + s;
    case ev::kMissed: return Format("未接来电 %s 振铃次数:%d", s.c_str(), iParam);
    case ev::kTalk:
      switch (iParam) {
        case ctIncoming: return "接听通话:" + s;
        case ctOutgoing: return "呼出通话:" + s;
        default: return "未定义类型通话:" + s;
      }
    case ev::kLogin:
      // Login success and timeout are judged by iParam itself, which is also printed as the user.
      if (iParam == login::kAccepted) return Format("用户:%d 登录成功:1000.", iParam);
      if (iParam == login::kTimedOut) return Format("用户:%d 登录超时失败:3", iParam);
      return Format("用户:%d 登录失败:%s", iParam, s.c_str());
    case ev::kLogout:
      // Logout success is judged by the text parsed as a number, while iParam only fills the user
      // field.
      if (ParseInt32(sParam) == login::kAccepted) return Format("用户:%d 登出成功:1000", iParam);
      return Format("用户:%d 登出失败:%s", iParam, s.c_str());
    default: return Format("unknow-%d", event);
  }
}

TCallView::TCallView(TClock clock) : clock_(std::move(clock)) {
  stateStart_ = clock_.nowMs();
  SetLedState(0);
}

// A refused change keeps stateStart_, so the elapsed time runs on. Entering state 2 (dialling)
// empties the number display, even during a call.
bool TCallView::SetLedState(int state) {
  if (state == lamp_ || !LampState(state)) return false;
  lamp_ = state;
  if (state == 2) telNo_.clear();
  stateStart_ = clock_.nowMs();
  return true;
}

int64_t TCallView::ElapsedMs() const { return clock_.nowMs() - stateStart_; }

void TCallView::ClearRule() {
  // During a call the display holds the call's number and stays; outside a call it holds the keys
  // dialled so far.
  if (!call_.inCall) telNo_.clear();
}

void TCallView::AppendRule(std::string_view text) {
  if (!call_.inCall && !text.empty()) telNo_ += text;
}

void TCallView::ResetDisplay() {
  call_.Reset();
  telNo_.clear();
  teleInfo_.clear();
}

TEventOutcome TCallView::OnLDEvent(int event, int iParam, std::string_view sParam) {
  TEventOutcome out;
  // Once exiting, nothing is logged or changed, and handled stays false.
  if (exiting_) return out;
  out.handled = true;
  out.description = DescribeEvent(event, iParam, sParam);
  auto act = [&](TViewAction a) { out.actions.push_back(a); };

  switch (event) {
    case ev::kDeviceNotice: {
      if (iParam == notice::kReady) SetLedState(4);
      TDeviceNoticeText t = DeviceNoticeText(iParam, sParam);
      if (!t.status.empty()) status_ = std::move(t.status);
      break;
    }
    case ev::kRing:
      ClearRule();
      // On a first ring (iParam 0 or 1), ResetDisplay below wipes these two assignments, so
      // ringCount reads 0 and telNo_ is empty; later rings keep them.
      call_.ringCount = iParam;
      call_.number = std::string(sParam);
      act(TViewAction::ShowWindow);
      // The first ring starts a new call: whatever it carries, the display
      // starts empty; later rings show the number they carry.
      if (iParam <= 1) ResetDisplay();
      SetLedState(1);
      telNo_ = call_.number;
      break;
    case ev::kNumber: {
      // Marks the call as set up. From now on telNo_ is frozen against keys and against the
      // clearing done at hang-up.
      call_.inCall = true;
      call_.callType = iParam;
      TCallSetup setup = SplitCallSetup(sParam);
      call_.number = std::move(setup.number);
      call_.numberType = setup.numberType;
      call_.info = std::move(setup.info);
      act(TViewAction::PopupRule);
      act(TViewAction::ShowWindow);
      telNo_ = call_.number;
      teleInfo_ = call_.info;
      break;
    }
    case ev::kCallerInfo: {
      const cloud::TCallerInfo e = cloud::ReadCallerInfo(sParam);
      call_.cloudNumber = std::move(e.teleNumber);
      call_.clientName = std::move(e.clientName);
      call_.companyName = std::move(e.companyName);
      call_.province = std::move(e.province);
      call_.city = std::move(e.city);
      call_.corp = std::move(e.corp);
      // Missing parts give empty pieces, so an entry with no fields reads "--".
      teleInfo_ = call_.province + "-" + call_.city + "-" + call_.corp;
      act(TViewAction::PopupRule);
      break;
    }
    case ev::kOffHook:
      SetLedState(2);
      ResetDisplay();
      break;
    case ev::kHangUp:
      // ClearRule runs before inCall drops, so a hang-up during a call keeps the number shown.
      ClearRule();
      call_.inCall = false;
      SetLedState(4);
      break;
    case ev::kKey:
      AppendRule(sParam);
      break;
    case ev::kMissed:
      SetLedState(5);
      // Each missed call is kept with the local time and its ring count, and the label shows the
      // running total, e.g. 未接来电(3) after three.
      unanswered_.push_back(Format("%s<%d> ", clock_.timeOfDay().c_str(), iParam) + std::string(sParam));
      unansweredLabel_ = Format("未接来电(%d)", int(unanswered_.size()));
      call_.inCall = false;
      break;
    case ev::kTalk:
      call_.talkType = iParam;
      SetLedState(3);
      break;
    case ev::kLogin:
      act(TViewAction::LoginResult);
      break;
    default:
      break;
  }
  // Every event that gets this far is logged, including types with no case above.
  out.logLine = Format("<Evt:%d> ", event) + out.description;
  log_.push_back(out.logLine);
  // Event 3 thus ends with PopupRule, ShowWindow, ShowWindow, the exact order the tests expect.
  if (event == ev::kNumber) act(TViewAction::ShowWindow);
  return out;
}

}  // namespace lark::desktop
