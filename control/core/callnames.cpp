// Names and small tables of the call machine: GUID text,
// recording folder and file names, the TestEvent plan.
#include "common/core/strformat.h"
#include "control/core/callmachine.h"

namespace lark::call {

// Builds the 38-character registry form: braces, then 8, 4, 4 and 4 upper-case hex digits, and 12
// more, joined by hyphens. Data1 to Data3 are cast to unsigned to match %X. Each Data4 byte is
// promoted and padded to two digits.
std::string GuidText(const TGuid& g) {
  return Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

namespace {

// Two digits of a field, whatever its range: the year keeps its last two.
int TwoDigits(int v) { return ((v % 100) + 100) % 100; }

// Date part shared by the day folder and the file name, so 6 May 2014 gives "140506" in both.
std::string Yymmdd(const LocalTime& t) {
  return Format("%02d%02d%02d", TwoDigits(t.year), TwoDigits(t.month), TwoDigits(t.day));
}

}  // namespace

std::string VocDayFolder(std::string_view moduleDir, const LocalTime& start) {
  std::string folder(moduleDir);
  // A separator is added only when the folder is non-empty and lacks one, so "C:\Lark" and
  // "C:\Lark\" give the same folder.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + "VocFile\\" + Yymmdd(start);
}

std::string VocFileName(int32_t agentId, const LocalTime& start, int32_t callType, bool testMode) {
  // Test mode always uses the one fixed name, whatever the agent, time or call type.
  if (testMode) return kTestVocFileName;
  // For agent 8001 starting 2014-05-06 14:05:09 with call type 1, this gives
  // "8001_140506140509_1.wav". The agent and the type are not padded.
  return Format("%d_%s%02d%02d%02d_%d.wav", agentId, Yymmdd(start).c_str(), TwoDigits(start.hour),
                TwoDigits(start.minute), TwoDigits(start.second), callType);
}

TTestEventPlan PlanTestEvent(int32_t teleAction) {
  TTestEventPlan p;
  // Every simulated device event also switches test mode on and carries its notice.
  auto simulate = [&p](TDeviceNotice n) {
    p.testModeOn = true;
    p.hasNotice = true;
    p.notice = n;
  };
  switch (teleAction) {
    case test::kPark: p.park = true; break;
    // Hanging up sends the on-hook notice without switching test mode on, then parks and switches
    // test mode off.
    case test::kHangUp:
      p.hasNotice = true;
      p.notice = TDeviceNotice::DN_ONHOOK;
      p.park = true;
      p.testModeOff = true;
      break;
    case test::kCallerId:
    case test::kCallerId2: simulate(TDeviceNotice::DN_CALLERID); break;
    case test::kRing: simulate(TDeviceNotice::DN_RING); break;
    case test::kOffHook: simulate(TDeviceNotice::DN_OFFHOOK); break;
    case test::kKey: simulate(TDeviceNotice::DN_DTMF); break;
    // Any other action, negative ones included, returns the plan untouched.
    default: break;
  }
  return p;
}

}  // namespace lark::call
