// The control's event surface as numbers: the event codes of OnLDEvent, the
// device notice codes (iParam of the device notice event), the login
// states (iParam of the login event), the call classes (iParam of the
// number event) and TestEvent's action codes. The talk event's iParam is the
// call type (common/core/callrecord.h). The control raises them and the
// desktop program reads them; both name them from here.
// Pure: no Windows header, header only.
#pragma once
#include <cstdint>

namespace lark::call {

// Event codes of OnLDEvent.
namespace ev {
constexpr int32_t kDeviceNotice = 1;
constexpr int32_t kRing = 2;
constexpr int32_t kNumber = 3;
constexpr int32_t kCallerInfo = 4;
constexpr int32_t kOffHook = 5;
constexpr int32_t kRecording = 6;
constexpr int32_t kHangUp = 7;
constexpr int32_t kKey = 8;
constexpr int32_t kMissed = 9;
constexpr int32_t kTalk = 10;
constexpr int32_t kLogin = 11;
constexpr int32_t kLogout = 12;
}  // namespace ev

// Device notice codes (iParam of event 1).
namespace notice {
constexpr int32_t kPrepare = 10;
constexpr int32_t kLoadDll = 15;
constexpr int32_t kInit = 16;
constexpr int32_t kStep = 17;
constexpr int32_t kNoVocFileName = 18;
constexpr int32_t kRecordFailed = 19;
constexpr int32_t kStatusBase = 100;  // + the driver's status:
constexpr int32_t kUnplugged = kStatusBase + 0;
constexpr int32_t kReady = kStatusBase + 1;
constexpr int32_t kClosed = kStatusBase + 2;
constexpr int32_t kDeviceError = kStatusBase + 3;
constexpr int32_t kDeviceAlarm = kStatusBase + 4;
}  // namespace notice

// Login states (iParam of the login event; the logout event carries the
// state as its text). Other values are the cloud's answer state.
namespace login {
constexpr int32_t kAccepted = 1000;
constexpr int32_t kTimedOut = 3;
}  // namespace login

// Call classes (iParam of event 3).
enum TCallClass : int32_t {
  ccOutsideCaller = 0,
  ccInternalCaller = 1,
  ccOutsideDialled = 2,
  ccExtensionDialled = 3,
};

// ShowForm's FormID: the windows a host may ask the control to show.
namespace form {
constexpr int32_t kLineSettings = 1;  // the line settings dialog, modal
}  // namespace form

// TestEvent's TeleAction codes: what a host asks the control to act out.
namespace test {
constexpr int32_t kPark = 0;        // park the alert window
constexpr int32_t kHangUp = 1;      // handset down, park, test mode off
constexpr int32_t kCallerId = 2;    // a caller number (sParam)
constexpr int32_t kRing = 3;
constexpr int32_t kCallerId2 = 4;   // the same as kCallerId
constexpr int32_t kOffHook = 5;
constexpr int32_t kKey = 6;         // a key (sParam)
}  // namespace test

}  // namespace lark::call
