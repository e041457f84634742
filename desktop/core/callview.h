// What the main window shows of the telephone line, as a model without any
// window: the current-call record, the number display, the area label, the
// state lamp, the device status text, the unanswered calls and the log
// lines, all driven by the control's OnLDEvent.
//
// Contract
// - Single thread: the window thread that receives the control's events.
// - OnLDEvent changes the model and returns what the window must do beyond
//   copying the model to its controls (show itself, run the business-page
//   rule, report a login result), in the order it must be done.
// - The clock is a port, so that the lamp's state start and the time of an
//   unanswered call are under the test's control.
// - Text is UTF-8. Pure: no Windows header.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ui/core/skin_catalog.h"

namespace lark::desktop {

// The current call, overwritten call after call.
struct TCallRecord {
  int ringCount = 0;
  int callType = 0;    // 0 outside incoming, 1 internal incoming, 2 outgoing outside, 3 outgoing internal
  int numberType = 0;  // number kind 0..4 of the dial rules
  std::string number;
  std::string cloudNumber;
  std::string info;
  std::string clientName, companyName, province, city, corp;
  bool inCall = false;
  int talkType = 0;  // 1 answered incoming, 2 connected outgoing

  // At the first ring of a call and when the handset is lifted to dial.
  // Call type and talk type stay until an event sets them again.
  void Reset();
};

// The lamp: colour, second colour of a blink, hint.
struct TLampState {
  const char* hint;
  ui::Color color;   // a plain 0x00BBGGRR value or ui::SysColor(index)
  ui::Color second;  // the other colour of a blink; equal to color when it does not blink
  bool blinks;
};
constexpr int kLampStates = 6;
constexpr int kLampNone = 6;  // before the first state: any state is then a change
// States 0..5; nullptr outside.
const TLampState* LampState(int state);

// "hh:nn:ss" of a duration; the hours wrap at 24 as a time of day does, and
// a negative duration (a clock set back) reads as zero.
std::string ElapsedText(int64_t ms);

// The text of event 3: number "|" number type "|" info.
struct TCallSetup {
  std::string number;
  int numberType = 0;
  std::string info;
};
TCallSetup SplitCallSetup(std::string_view sParam);

// The cloud phone book entry of event 4 (a flat JSON object); a missing key
// gives an empty value.

// Descriptions of the device notices of event 1 and the status text each
// sets (empty: the status stays).
struct TDeviceNoticeText {
  std::string description;
  std::string status;
};
TDeviceNoticeText DeviceNoticeText(int iParam, std::string_view sParam);

// The description text of the log line of one event.
std::string DescribeEvent(int event, int iParam, std::string_view sParam);

enum class TViewAction : uint8_t {
  ShowWindow,   // show the window when it is not showing
  PopupRule,    // the business-page rule for this event (3 or 4)
  LoginResult,  // hand (iParam, sParam) to the login window's callback
};

struct TEventOutcome {
  bool handled = false;  // false once the program is exiting: nothing happened
  std::string description;
  std::string logLine;  // "<Evt:%d> %s"
  std::vector<TViewAction> actions;
};

struct TClock {
  std::function<int64_t()> nowMs;              // any monotonic milliseconds
  std::function<std::string()> timeOfDay;      // "hh:nn:ss" of the local time
};

class TCallView {
 public:
  explicit TCallView(TClock clock);

  TEventOutcome OnLDEvent(int event, int iParam, std::string_view sParam);

  // Changes the lamp state; false (and nothing changes, the clock goes on)
  // when it already has that state or the state is unknown.
  bool SetLedState(int state);
  // Milliseconds in the current lamp state.
  int64_t ElapsedMs() const;

  // Once set, every later event is dropped.
  void SetExiting() { exiting_ = true; }
  bool Exiting() const { return exiting_; }

  const TCallRecord& Call() const { return call_; }
  const std::string& TelNo() const { return telNo_; }
  const std::string& TeleInfo() const { return teleInfo_; }
  int Lamp() const { return lamp_; }
  const std::string& Status() const { return status_; }
  const std::vector<std::string>& Unanswered() const { return unanswered_; }
  const std::string& UnansweredLabel() const { return unansweredLabel_; }
  // The log lines not taken yet, oldest first.
  const std::vector<std::string>& LogLines() const { return log_; }
  // Hands the pending log lines over (to the log view), so that a day of
  // calls does not pile up here as well.
  std::vector<std::string> TakeLogLines() { return std::exchange(log_, {}); }

 private:
  void ClearRule();
  void AppendRule(std::string_view text);
  void ResetDisplay();

  TClock clock_;
  TCallRecord call_;
  std::string telNo_, teleInfo_, status_;
  int lamp_ = kLampNone;
  int64_t stateStart_ = 0;
  std::vector<std::string> unanswered_;
  std::string unansweredLabel_ = "未接来电";
  std::vector<std::string> log_;
  bool exiting_ = false;
};

}  // namespace lark::desktop
