// Scenario tables of the call state machine. Each scenario feeds a list of
// notifications and clock advances to a machine whose ports all write into
// one journal, and compares the whole journal: events, alert window,
// recorder, lookups and upload queues, in the order they happened.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/core/strformat.h"
#include "control/core/callmachine.h"

namespace lark::call {
namespace {

using N = TDeviceNotice;
using S = TCallState;

// ---- a fake world: every port, one journal --------------------------------

// Days since 1970-01-01 and back (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // Counts days from 1970-01-01 by first moving January and February to the end of the previous
  // year, so the leap day is the last day of its year. Example, 1970-01-01: y=1969, era=4,
  // yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  // Floor division by 400 for negative years, so a year such as -1 falls in era -1 rather than era
  // 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from March 1. The (153*mp+2)/5 term adds up the repeating 31/30 month
  // lengths: for May, mp=2 gives 61 (31 for March plus 30 for April), and the 6th then gives doy
  // 66.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // Adds one leap day every four years and removes one every hundred within the 400-year era; the
  // 400-year leap day is carried by era*146097.
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is what the lines above yield for 1970-01-01, so subtracting it makes that date day 0.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: turns a day count since 1970-01-01 back into year, month and day
// through the same March-based era arithmetic.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Moves the count back to the March-based origin that DaysFromCivil subtracted.
  z += 719468;
  // Floor division again, so negative counts land in the earlier era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Removes the extra leap days at 4-, 100- and 400-year boundaries before dividing by 365, so the
  // last day of a leap year is not pushed into the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index counted from March (0 = March … 11 = February), found by the same 153/5 step used
  // forward.
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  // Moves the March-based index back to calendar months 1–12.
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next civil year, which undoes the y -= m <= 2 of
  // DaysFromCivil.
  y = int(yoe + era * 400 + (m <= 2));
}

// Fixed-width "yyyy-mm-dd hh:mm:ss", the form every talklog line and expected date in the tables
// uses.
std::string TimeText(const LocalTime& t) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Dial rules that the scenarios depend on: 17951 is an IP prefix that is dropped before a lookup,
// 114 and 95555 are named short numbers, 010 and 0755 are area codes with 8-digit local numbers,
// and 139/186 begin 11-digit mobile numbers. UpdateMaxLengths runs after every table is filled.
dial::TTelRule TestRules() {
  dial::TTelRule r;
  r.IPPrefixs = {{"17951", "移动IP"}};
  r.ShortTelNos = {{"114", "查号台"}, {"95555", "招行"}};
  r.AreaCodes = {{"010", 8, "北京", "北京"}, {"0755", 8, "广东", "深圳"}};
  r.MobilCodeSegs = {{"139", "移动"}, {"186", "联通"}};
  r.MobilTelLength = 11;
  r.INets = {{"400", 10, "四百热线"}};
  r.UpdateMaxLengths();
  return r;
}

// One object implements every port of the machine, so all outputs (events, alerts, recorder,
// lookups, queues) go into one journal in the order they happen. Log lines go into logs.
struct World final : ICallClock, IEventSink, IAlertView, IRecorder, ICallerLookup, IUploadQueues,
                     IGuidMaker, ICallLog, ICallContext {
  // Clock: a local start moment and the milliseconds since.
  LocalTime start{2014, 5, 6, 14, 5, 0, 0};
  // Simulated milliseconds since start. Now and TickMs read it, and only Advance or direct test
  // assignments move it.
  int64_t ms = 0;
  // Context.
  int32_t loginState = 1000;
  int32_t agentId = 8001;
  // Own area code, province, city and local length. It gives the area text in events and is put
  // before local numbers when they are looked up, as 26881234 becomes 075526881234.
  dial::TLocalInfo local{"0755", "广东", "深圳", 8};
  // Extension sets the line type to 1, both prefixes to "9" and the extension length to 3; other
  // scenarios keep these defaults.
  int32_t lineType = 0;
  std::string prefixDTMF, prefixCID;
  int32_t extNoLen = 0;
  // Switched on and off by Play around a Test step, so the machine sees test mode only while the
  // planned notice is handled.
  bool testMode = false;
  dial::TTelRule rules = TestRules();
  // When false, DialRule returns null and numbers stay unclassified.
  bool haveRules = true;
  // Recordings go under ModuleDir\VocFile\yymmdd in the expected journals.
  std::string moduleDir = "C:\\Lark";
  // Recorder.
  std::set<std::string> folders{"C:\\Lark", "C:\\Lark\\VocFile"};
  // Status that RecordFile returns. The refusing-driver scenario sets -1 and expects notice 19.
  int16_t recordStatus = 0;
  // Makes FolderExists throw, to check how the machine names the recording when the check itself
  // fails.
  bool throwOnFolderCheck = false;
  // Queues.
  bool throwOnVocFile = false;
  // GUIDs made so far.
  uint32_t guidCount = 0;
  // The host's handler, run inside FireEvt after journaling.
  std::function<void(int32_t, int32_t, const std::string&)> host;

  // Everything the ports saw, one formatted line per call. Mark steps and the re-entry brackets
  // add their own lines.
  std::vector<std::string> journal;
  // Log lines, "P " for WriteLog and "D " for WriteDetailLog. Compared only in scenarios with
  // checkLogs.
  std::vector<std::string> logs;

  // Passes the same object for each of the nine ports, so one journal orders them all.
  TCallPorts Ports() { return TCallPorts{*this, *this, *this, *this, *this, *this, *this, *this, *this}; }

  // ICallClock
  LocalTime Now() override {
    // Start moment in milliseconds since 1970, treating the local time as if no zone applied.
    // Adding ms then lets a clock near midnight roll over: 2014-12-31 23:59:50 plus 15000 ms reads
    // 2015-01-01 00:00:05.
    const int64_t base = (DaysFromCivil(start.year, start.month, start.day) * 86400 +
                          start.hour * 3600 + start.minute * 60 + start.second) * 1000 + start.ms;
    const int64_t t = base + ms;
    // t is never negative here because start is after 1970 and ms only grows, so plain / and %
    // split it correctly.
    const int64_t days = t / 86400000, inDay = t % 86400000;
    LocalTime r{};
    CivilFromDays(days, r.year, r.month, r.day);
    r.hour = int(inDay / 3600000);
    r.minute = int(inDay / 60000 % 60);
    r.second = int(inDay / 1000 % 60);
    r.ms = int(inDay % 1000);
    return r;
  }
  // Moves in step with ms but from a fixed base of 500000 rather than 0.
  int64_t TickMs() override { return 500000 + ms; }
  // The R(...) wrapper shows in the detail logs exactly which timestamps passed through this port.
  std::string RegionalDateTime(const LocalTime& t) override { return "R(" + TimeText(t) + ")"; }
  // IEventSink
  void FireEvt(int32_t e, int32_t i, const std::string& s) override {
    // The event line is journaled before the host handler runs, so anything the handler causes
    // comes after it (after "host>" in the re-entry cases).
    journal.push_back(Format("ev %d %d [%s]", e, i, s.c_str()));
    if (host) host(e, i, s);
  }
  // IAlertView
  void ShowRinging(const std::string& n) override { journal.push_back("alert Ringing [" + n + "]"); }
  void ShowRingCount(int32_t c) override { journal.push_back(Format("alert RingCount %d", c)); }
  void ShowIncoming(const std::string& n) override { journal.push_back("alert Incoming [" + n + "]"); }
  // Eight caller-information fields joined by '|'; empty fields leave adjacent bars, as in
  // "[802|内线||||||]".
  void ShowCallerInfo(const TCallerInfoText& i) override {
    journal.push_back("alert CallerInfo [" + i.number + "|" + i.area + "|" + i.name + "|" + i.company +
                      "|" + i.corporation + "|" + i.webAddress + "|" + i.webCaption + "|" + i.note + "]");
  }
  void ShowMissed() override { journal.push_back("alert Missed"); }
  void ShowAnswered() override { journal.push_back("alert Answered"); }
  void ShowOutgoing(const std::string& n) override { journal.push_back("alert Outgoing [" + n + "]"); }
  void ShowHungUp() override { journal.push_back("alert HungUp"); }
  // IRecorder
  int16_t RecordFile(const std::string& path) override {
    journal.push_back("rec start [" + path + "]");
    return recordStatus;
  }
  void StopRecord() override { journal.push_back("rec stop"); }
  // Throws before looking, when the test asks for it.
  bool FolderExists(const std::string& path) override {
    if (throwOnFolderCheck) throw std::runtime_error("no access");
    return folders.count(path) > 0;
  }
  // Journals the attempt before checking, so failed attempts appear too. It succeeds only when the
  // parent (text before the last backslash) exists: C:\Lark\VocFile\140506 needs C:\Lark\VocFile.
  bool MakeFolder(const std::string& path) override {
    journal.push_back("mkdir [" + path + "]");
    const auto cut = path.rfind('\\');
    if (cut == std::string::npos || !folders.count(path.substr(0, cut))) return false;
    folders.insert(path);
    return true;
  }
  // ICallerLookup
  void StartLookup(const std::string& number, int32_t seq) override {
    journal.push_back(Format("lookup [%s] seq %d", number.c_str(), seq));
  }
  // IUploadQueues
  void AddTalkLog(const TTalkInfo& t) override {
    journal.push_back(Format("talklog %d %d [%s] %s..%s %s [%s] [%s|%s|%s|%s|%s]", t.UserID, t.TalkType,
                             t.CallerID.c_str(), TimeText(t.tmStart).c_str(), TimeText(t.tmEnd).c_str(),
                             t.guidVocID.c_str(), t.locFile.c_str(), t.CompanyName.c_str(),
                             t.ClientName.c_str(), t.Corp.c_str(), t.Province.c_str(), t.City.c_str()));
  }
  // Throws before journaling, so a failing queue leaves no vocfile line; the port test checks the
  // talklog and the hang-up event still follow.
  void AddVocFile(const TVocFileInfo& v) override {
    if (throwOnVocFile) throw std::runtime_error("queue gone");
    journal.push_back(Format("vocfile %d %s [%s]", v.UserID, v.guidVocID.c_str(), v.locFile.c_str()));
  }
  // IGuidMaker
  TGuid NewGuid() override {
    return TGuid{++guidCount, 0xabcd, 0xef01, {0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x0f}};
  }
  // ICallLog
  void WriteLog(const std::string& line) override { logs.push_back("P " + line); }
  void WriteDetailLog(const std::string& line) override { logs.push_back("D " + line); }
  // ICallContext
  int32_t LoginState() const override { return loginState; }
  int32_t AgentID() const override { return agentId; }
  const dial::TLocalInfo& LocalInfo() const override { return local; }
  int32_t LineType() const override { return lineType; }
  const std::string& PrefixDTMF() const override { return prefixDTMF; }
  const std::string& PrefixCID() const override { return prefixCID; }
  int32_t ExtNoLen() const override { return extNoLen; }
  bool TestMode() const override { return testMode; }
  // Returns null when haveRules is false.
  const dial::TTelRule* DialRule() const override { return haveRules ? &rules : nullptr; }
  const std::string& ModuleDir() const override { return moduleDir; }

  // The 100 ms timer runs on whole hundreds of the simulated clock.
  void Advance(TCallMachine& m, int64_t by) {
    // Runs the timer at each whole hundred strictly after the current ms, up to and including the
    // target. ms is set to the tick moment first, so the machine reads that time. Example: ms=50,
    // by=260 ticks at 100, 200 and 300, then leaves ms at 310; from ms=100, the first tick is 200.
    const int64_t target = ms + by;
    for (int64_t next = (ms / 100 + 1) * 100; next <= target; next += 100) {
      ms = next;
      m.OnStateTick();
    }
    // The remainder past the last hundred is kept, so the next Advance starts from the exact time.
    ms = target;
  }
};

// The n-th GUID the fake makes.
std::string G(int n) { return Format("{%08X-ABCD-EF01-2345-6789ABCDEF0F}", n); }

// Same text as FireEvt journals, so expected lines compare as strings.
std::string Ev(int e, int i, const std::string& s) { return Format("ev %d %d [%s]", e, i, s.c_str()); }

// ---- scenario language -----------------------------------------------------

struct Step {
  // Which fields count depends on kind: event/param/text for Notify, ms for Wait, state for Enter,
  // event as the test action and text as its string for Test, and text/text2 as company/client for
  // ClientInfo. Mark uses none.
  enum Kind { Notify, Wait, Mark, Enter, Test, ClientInfo } kind = Notify;
  int32_t event = 0, param = 0;
  std::string text, text2;
  int64_t ms = 0;
  S state = S::ST_IDLE;
};

// Fills only the common fields; callers set ms, state or text2 afterwards.
Step MakeStep(Step::Kind kind, int32_t event = 0, int32_t param = 0, std::string text = {}) {
  Step s;
  s.kind = kind;
  s.event = event;
  s.param = param;
  s.text = std::move(text);
  return s;
}

// A list built from single items and sub-lists.
template <class T>
struct Seq {
  std::vector<T> items;
  struct Item {
    std::vector<T> v;
    // Implicit converting constructors, so a Step, a string or a vector can each stand as one list
    // entry.
    Item(T t) : v{std::move(t)} {}
    Item(const char* s) : v{T(s)} {}
    Item(std::vector<T> list) : v(std::move(list)) {}
  };
  Seq() = default;
  // Appends each entry's items in list order; an empty entry adds nothing.
  Seq(std::initializer_list<Item> list) {
    for (const auto& i : list) items.insert(items.end(), i.v.begin(), i.v.end());
  }
};
using Steps = Seq<Step>;
using Lines = Seq<std::string>;

// Any notice code with parameter and text, including codes the machine does not list for a state.
Step Raw(int32_t e, int32_t p = 0, std::string t = {}) { return MakeStep(Step::Notify, e, p, std::move(t)); }
Step Ring() { return Raw(int32_t(N::DN_RING)); }
Step Cid(std::string n) { return Raw(int32_t(N::DN_CALLERID), 0, std::move(n)); }
Step Off() { return Raw(int32_t(N::DN_OFFHOOK)); }
Step On() { return Raw(int32_t(N::DN_ONHOOK)); }
// A key arrives as its one-character text; Keys splits a digit string into these.
Step Key(std::string k) { return Raw(int32_t(N::DN_DTMF), 0, std::move(k)); }
Step Status(int32_t p, std::string t) { return Raw(int32_t(N::DN_STATUS), p, std::move(t)); }
Step Wait(int64_t ms) {
  Step s = MakeStep(Step::Wait);
  s.ms = ms;
  return s;
}
// Writes "@" plus the current ms into the journal, pinning the time of the lines that follow.
Step Mark() { return MakeStep(Step::Mark); }
// Enters a state directly. Used with NotEnteredYet, whose scenarios skip the usual ST_IDLE entry.
Step EnterSt(S st) {
  Step s = MakeStep(Step::Enter);
  s.state = st;
  return s;
}
// TestEvent(TeleAction, sParam) as the control carries it out.
Step TestEv(int32_t action, std::string sParam = {}) {
  return MakeStep(Step::Test, action, 0, std::move(sParam));
}
// company goes in text and client in text2, the order SetClientInfo takes them.
Step ClientInfo(std::string company, std::string client) {
  Step s = MakeStep(Step::ClientInfo, 0, 0, std::move(company));
  s.text2 = std::move(client);
  return s;
}
// One DTMF step per character, in order.
std::vector<Step> Keys(const std::string& digits) {
  std::vector<Step> v;
  for (char c : digits) v.push_back(Key(std::string(1, c)));
  return v;
}
// Event 8 for each key.
std::vector<std::string> Ev8(const std::string& digits) {
  std::vector<std::string> v;
  for (char c : digits) v.push_back(Ev(8, 0, std::string(1, c)));
  return v;
}

// Feeds the steps to the machine one after another. Waits run timer ticks through Advance, and
// Marks and test parks write straight into the journal, so they interleave with the machine's own
// lines.
void Play(World& w, TCallMachine& m, const Steps& steps) {
  for (const Step& s : steps.items) {
    switch (s.kind) {
      case Step::Notify: m.OnDeviceEvent(s.event, s.param, s.text); break;
      case Step::Wait: w.Advance(m, s.ms); break;
      case Step::Mark: w.journal.push_back(Format("@%lld", (long long)w.ms)); break;
      case Step::Enter: m.EnterState(s.state); break;
      case Step::ClientInfo: m.SetClientInfo(s.text, s.text2); break;
      // Follows the plan in a fixed order: test mode on, then the notice, then the park alert,
      // then test mode off, so the notice is handled while test mode holds.
      case Step::Test: {
        const TTestEventPlan p = PlanTestEvent(s.event);
        if (p.testModeOn) w.testMode = true;
        if (p.hasNotice) m.OnDeviceEvent(p.notice, 0, s.text);
        if (p.park) w.journal.push_back("alert park");
        if (p.testModeOff) w.testMode = false;
        break;
      }
    }
  }
}

// Two-space indented lines for readable failure messages.
std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += "  " + s + "\n";
  return out;
}

// One table row: setup runs on the world before the machine is made; end is the state expected
// after the last step; logs are compared only when checkLogs is set.
struct Scenario {
  const char* name;
  std::function<void(World&)> setup;  // may be empty
  Steps steps;
  Lines expect;
  S end = S::ST_IDLE;
  bool checkLogs = false;
  Lines logs;
};

// ---- setups ---------------------------------------------------------------

void LoggedOut(World& w) { w.loginState = 0; }
// Extension line with "9" for outside calls and three-digit internal numbers.
void Extension(World& w) {
  w.lineType = 1;
  w.prefixDTMF = "9";
  w.prefixCID = "9";
  w.extNoLen = 3;
}
// Recognised by function-pointer comparison in the test bodies, which then skip entering ST_IDLE.
void NotEnteredYet(World&) {}  // marker: the scenario enters its first state itself

// Folder of the day the clock starts, named yymmdd.
const char kDay[] = "C:\\Lark\\VocFile\\140506";
// Full path of a recording in that day's folder.
std::string Voc(const std::string& name) { return std::string(kDay) + "\\" + name; }

const std::string kMobile = "13912345678";

// A date-time on the day the world's clock starts.
std::string At(const std::string& hms) { return "2014-05-06 " + hms; }

// A call of agent 8001 that is recorded, as the journal shows it: from the
// answer (or the completed dialling) to the hang-up, which queues the call
// log and the recording. The recording is named after the talk start, in
// that day's folder. Times are "yyyy-mm-dd hh:mm:ss".
struct Recorded {
  // 1 and 2 are also the talk types of the call log and the second field of event 10.
  int type;            // 1 answered, 2 dialled
  std::string number;  // as event 10 and the call log carry it
  std::string from, to;
  int guid = 1;
  std::string names = "||||";  // company|client|corp|province|city in the call log

  // Chained setters keep the table rows one expression, as in .Guid(2).Names(...).Whole().
  Recorded& Guid(int n) {
    guid = n;
    return *this;
  }
  Recorded& Names(std::string n) {
    names = std::move(n);
    return *this;
  }
  // Characters 2–3, 5–6 and 8–9 of "yyyy-mm-dd …", so "2014-05-06 14:05:06" gives 140506.
  std::string Day() const { return from.substr(2, 2) + from.substr(5, 2) + from.substr(8, 2); }
  std::string Folder() const { return "C:\\Lark\\VocFile\\" + Day(); }
  // Agent 8001, date, start time, then call type. Example: an answered call from "2014-05-06
  // 14:05:06" gives C:\Lark\VocFile\140506\8001_140506140506_1.wav.
  std::string File() const {
    return Folder() + "\\8001_" + Day() + from.substr(11, 2) + from.substr(14, 2) + from.substr(17, 2) + "_" +
           std::to_string(type) + ".wav";
  }
  // Up to the event that the call is connected.
  std::vector<std::string> Begin() const {
    // Five lines: mkdir of the day folder, recorder start, event 6 with guid|file, the answered or
    // outgoing alert, and event 10 with type and number|guid. Because mkdir is always included,
    // these lines fit the first recording of a day in a world.
    return {"mkdir [" + Folder() + "]", "rec start [" + File() + "]", Ev(6, 0, G(guid) + "|" + File()),
            type == 1 ? "alert Answered" : "alert Outgoing [" + number + "]", Ev(10, type, number + "|" + G(guid))};
  }
  std::vector<std::string> HangUp() const {
    // Stop, hang-up alert, call log, recording queue and event 7, in the order the machine is
    // expected to produce them.
    return {"rec stop", "alert HungUp",
            Format("talklog 8001 %d [%s] %s..%s %s [%s] [%s]", type, number.c_str(), from.c_str(), to.c_str(),
                   G(guid).c_str(), File().c_str(), names.c_str()),
            "vocfile 8001 " + G(guid) + " [" + File() + "]", Ev(7, 0, "")};
  }
  // The whole call, with what happens while it is connected (keys pressed).
  std::vector<std::string> Whole(const std::vector<std::string>& connected = {}) const {
    // Begin, then what happened while connected, then the hang-up lines.
    std::vector<std::string> v = Begin();
    v.insert(v.end(), connected.begin(), connected.end());
    for (auto& l : HangUp()) v.push_back(std::move(l));
    return v;
  }
};
// type 1; guid defaults to 1 and the names to empty.
Recorded Answered(std::string number, std::string from, std::string to) {
  return Recorded{1, std::move(number), std::move(from), std::move(to)};
}
// type 2, with the alert showing the dialled number.
Recorded Dialled(std::string number, std::string from, std::string to) {
  return Recorded{2, std::move(number), std::move(from), std::move(to)};
}

// ---- the scenarios ---------------------------------------------------------

const Scenario kScenarios[] = {
    {"IncomingAnswered",
     nullptr,
     {Ring(), Wait(4000), Cid(kMobile), Ring(), Wait(2000), Off(), Key("5"), Wait(60000), On()},
     {"alert Ringing []", Ev(2, 1, ""),
      "alert Incoming [13912345678]", Ev(3, 0, "13912345678|3|移动"), "lookup [13912345678] seq 1",
      "alert RingCount 2", Ev(2, 2, "13912345678"),
      Answered(kMobile, At("14:05:06"), At("14:06:06")).Whole({Ev(8, 0, "5")})},
     S::ST_IDLE,
     true,
     {"D 提交上传话单请求 UserID:8001 CallerID:13912345678 CallType:接听 "
      "StartTalk:R(2014-05-06 14:05:06) EndTalk:R(2014-05-06 14:06:06) GuidCall:" +
          G(1) + " VocFile:" + Voc("8001_140506140506_1.wav") + " Company: Name: ",
      "D 提交上传录音请求:" + Voc("8001_140506140506_1.wav"), "D EnterState ST_IDLE"}},

    {"MissedSixSecondsAfterTheLastRing",
     nullptr,
     {Ring(), Wait(4000), Ring(), Wait(6000), Mark(), Wait(100)},
     {"alert Ringing []", Ev(2, 1, ""), "alert RingCount 2", Ev(2, 2, ""), "@10000", "alert Missed",
      "talklog 8001 11 [] 2014-05-06 14:05:10..2014-05-06 14:05:10 " + G(1) + " [] [||||]",
      Ev(9, 2, "")}},

    {"MissedByCallerNumberAloneHandsetIgnored",
     nullptr,
     {Cid("075526881234"), Wait(1000), Off(), Wait(5000), Mark(), Wait(100)},
     {"alert Incoming [075526881234]", Ev(3, 0, "075526881234|2|广东深圳"), "lookup [075526881234] seq 1",
      "@6000", "alert Missed",
      "talklog 8001 11 [075526881234] 2014-05-06 14:05:06..2014-05-06 14:05:06 " + G(1) + " [] [||||]",
      Ev(9, 0, "075526881234")}},

    {"CallerNumberThenRingMakesANewGuidAndRestartsTheWait",
     nullptr,
     {Cid(kMobile), Wait(3000), Ring(), Wait(6000), Mark(), Wait(100)},
     {"alert Incoming [13912345678]", Ev(3, 0, "13912345678|3|移动"), "lookup [13912345678] seq 1",
      "alert Ringing [13912345678]", Ev(2, 1, "13912345678"), "@9000", "alert Missed",
      "talklog 8001 11 [13912345678] 2014-05-06 14:05:09..2014-05-06 14:05:09 " + G(2) + " [] [||||]",
      Ev(9, 1, "13912345678")}},

    {"SecondCallerNumberDuringRingingReplacesTheFirst",
     nullptr,
     {Ring(), Wait(1000), Cid(kMobile), Wait(1000), Cid("18612345678"), Off(), On()},
     {"alert Ringing []", Ev(2, 1, ""),
      "alert Incoming [13912345678]", Ev(3, 0, "13912345678|3|移动"), "lookup [13912345678] seq 1",
      "alert Incoming [18612345678]", Ev(3, 0, "18612345678|3|联通"), "lookup [18612345678] seq 1",
      Answered("18612345678", At("14:05:02"), At("14:05:02")).Whole()}},

    {"IncomingMobileWithTrunkZeroIsLookedUpWithoutIt",
     nullptr,
     {Ring(), Cid("013912345678"), Ring(), Off(), On()},
     {"alert Ringing []", Ev(2, 1, ""), "alert Incoming [013912345678]", Ev(3, 0, "013912345678|3|移动"),
      "lookup [13912345678] seq 1", "alert RingCount 2", Ev(2, 2, "13912345678"),
      Answered("013912345678", At("14:05:00"), At("14:05:00")).Whole()}},

    {"IncomingShortServiceNumberIsNotLookedUp",
     nullptr,
     {Cid("95555"), Wait(6100)},
     {"alert CallerInfo [95555|广东深圳||招行||||]", Ev(3, 0, "95555|1|招行"), "alert Missed",
      "talklog 8001 11 [95555] 2014-05-06 14:05:06..2014-05-06 14:05:06 " + G(1) + " [] [招行||||]",
      Ev(9, 0, "95555")}},

    {"ExtensionLineOutsideCallerLosesTheCallerPrefix",
     Extension,
     {Ring(), Cid("9075526881234"), Ring(), Wait(6100)},
     {"alert Ringing []", Ev(2, 1, ""), "alert Incoming [9075526881234]",
      Ev(3, 0, "9075526881234|2|广东深圳"), "lookup [075526881234] seq 1", "alert RingCount 2",
      Ev(2, 2, "075526881234"), "alert Missed",
      "talklog 8001 11 [075526881234] 2014-05-06 14:05:06..2014-05-06 14:05:06 " + G(1) + " [] [||||]",
      Ev(9, 2, "075526881234")}},

    {"ExtensionLineInternalCallerAnswered",
     Extension,
     {Cid("802"), Ring(), Off(), Wait(2000), On()},
     {"alert Incoming [802]", "alert CallerInfo [802|内线||||||]", Ev(3, 1, "802"),
      "alert Ringing [802]", Ev(2, 1, "802"),
      Answered("802", At("14:05:00"), At("14:05:02")).Guid(2).Names("内线||||").Whole()}},

    {"OutgoingDirectLineCompleteByRule",
     nullptr,
     {Off(), Keys(kMobile), Wait(30000), On()},
     {Ev(5, 0, ""), Ev8(kMobile), Ev(3, 2, "13912345678|3|广东深圳"), "lookup [13912345678] seq 1",
      Dialled(kMobile, At("14:05:00"), At("14:05:30")).Whole()}},

    {"OutgoingDirectLineCompleteByTheTenSecondPause",
     nullptr,
     {Off(), Keys("2688"), Wait(10000), Mark(), Wait(100), Key("1"), On()},
     {Ev(5, 0, ""), Ev8("2688"), "@10000", Ev(3, 2, "2688|0|广东深圳"), "lookup [2688] seq 1",
      Dialled("2688", At("14:05:10"), At("14:05:10")).Whole({Ev(8, 0, "1")})}},

    {"OutgoingLocalNumberIsLookedUpWithTheOwnAreaCode",
     nullptr,
     {Off(), Keys("26881234"), On()},
     {Ev(5, 0, ""), Ev8("26881234"), Ev(3, 2, "26881234|2|广东深圳"), "lookup [075526881234] seq 1",
      Dialled("26881234", At("14:05:00"), At("14:05:00")).Whole()}},

    {"OutgoingWithIpPrefixIsLookedUpWithoutIt",
     nullptr,
     {Off(), Keys("1795101012345678"), On()},
     {Ev(5, 0, ""), Ev8("1795101012345678"), Ev(3, 2, "1795101012345678|2|北京北京"),
      "lookup [01012345678] seq 1", Dialled("1795101012345678", At("14:05:00"), At("14:05:00")).Whole()}},

    {"OutgoingShortServiceNumberNamesItself",
     nullptr,
     {Off(), Keys("114"), On()},
     {Ev(5, 0, ""), Ev8("114"), Ev(3, 2, "114|1|查号台"), "alert CallerInfo [114|广东深圳|查号台|||||]",
      Dialled("114", At("14:05:00"), At("14:05:00")).Names("查号台|||广东|深圳").Whole()}},

    {"ExtensionLineOutsidePrefixThenNumber",
     Extension,
     {Off(), Key("9"), Keys(kMobile), On()},
     {Ev(5, 0, ""), Ev(8, 0, "9"), Ev8(kMobile), Ev(3, 2, "13912345678|3|广东深圳"), "lookup [13912345678] seq 1",
      Dialled(kMobile, At("14:05:00"), At("14:05:00")).Whole()}},

    {"ExtensionDialledCompletesAfterExtNoLenKeys",
     Extension,
     {Off(), Keys("801"), Wait(20000), On()},
     {Ev(5, 0, ""), Ev8("801"), "alert CallerInfo [801|内线||||||]", Ev(3, 3, "801"),
      Dialled("801", At("14:05:00"), At("14:05:20")).Names("内线||||").Whole()}},

    {"ExtensionOfLengthZeroCompletesAtTheFirstKey",
     [](World& w) {
       // Logged out and with zero extension length: the first key completes the call, so it
       // connects with no recording or queue, and the second key is only a key event.
       Extension(w);
       w.extNoLen = 0;
       w.loginState = 0;
     },
     {Off(), Key("5"), Key("6"), On()},
     {Ev(5, 0, ""), Ev(8, 0, "5"), "alert CallerInfo [5|内线||||||]", Ev(3, 3, "5"), "alert Outgoing [5]",
      Ev(10, 2, "5|" + G(1)), Ev(8, 0, "6"), "alert HungUp", Ev(7, 0, "")}},

    {"ExtensionLineHandsetUpAndDown",
     Extension,
     {Off(), Wait(30000), On()},
     {Ev(5, 0, ""), Ev(7, 0, "")}},

    {"HangUpWhileDiallingQueuesNothing",
     nullptr,
     {Off(), Keys("139"), On(), Wait(11000)},
     {Ev(5, 0, ""), Ev8("139"), Ev(7, 0, "")}},

    {"HangUpWhileDiallingAnExtension",
     Extension,
     {Off(), Keys("80"), On()},
     {Ev(5, 0, ""), Ev8("80"), Ev(7, 0, "")}},

    {"LoggedOutRaisesEventsButRecordsAndQueuesNothing",
     LoggedOut,
     {Ring(), Cid("075526881234"), Off(), Key("1"), On(), Off(), Keys("26881234"), On(), Ring(), Wait(6100)},
     {"alert Ringing []", Ev(2, 1, ""), "alert Incoming [075526881234]",
      Ev(3, 0, "075526881234|2|广东深圳"), "alert Answered", Ev(10, 1, "075526881234|" + G(1)),
      Ev(8, 0, "1"), "alert HungUp", Ev(7, 0, ""),
      Ev(5, 0, ""), Ev8("26881234"), Ev(3, 2, "26881234|2|广东深圳"), "alert Outgoing [26881234]",
      Ev(10, 2, "26881234|" + G(2)), "alert HungUp", Ev(7, 0, ""),
      "alert Ringing []", Ev(2, 1, ""), "alert Missed", Ev(9, 1, "")}},

    {"TestModeRecordsNothingAndLogsTheTestFile",
     nullptr,
     {TestEv(2, kMobile), TestEv(3), TestEv(5), Wait(5000), TestEv(1), TestEv(0), TestEv(9)},
     {"alert Incoming [13912345678]", Ev(3, 0, "13912345678|3|移动"), "lookup [13912345678] seq 1",
      "alert Ringing [13912345678]", Ev(2, 1, "13912345678"), "mkdir [" + std::string(kDay) + "]",
      "alert Answered", Ev(10, 1, "13912345678|" + G(2)), "alert HungUp",
      "talklog 8001 1 [13912345678] 2014-05-06 14:05:00..2014-05-06 14:05:05 " + G(2) + " [" +
          Voc("ThisIsLarkdialTestVoc.wav") + "] [||||]",
      Ev(7, 0, ""), "alert park", "alert park"}},

    {"ConversationAcrossMidnightStaysInItsStartDay",
     [](World& w) { w.start = LocalTime{2014, 12, 31, 23, 59, 50, 0}; },
     {Ring(), Wait(5000), Off(), Wait(10000), On(), Ring(), Off(), On()},
     {"alert Ringing []", Ev(2, 1, ""), Answered("", "2014-12-31 23:59:55", "2015-01-01 00:00:05").Whole(),
      "alert Ringing []", Ev(2, 1, ""),
      Answered("", "2015-01-01 00:00:05", "2015-01-01 00:00:05").Guid(2).Whole()}},

    {"MissingVocFileFolderGivesNotice18AndAnEmptyFile",
     [](World& w) { w.folders.erase("C:\\Lark\\VocFile"); },
     {Ring(), Off(), On()},
     {"alert Ringing []", Ev(2, 1, ""), "mkdir [" + std::string(kDay) + "]", Ev(1, 18, "录音文件名为空"),
      "alert Answered", Ev(10, 1, "|" + G(1)), "alert HungUp",
      "talklog 8001 1 [] 2014-05-06 14:05:00..2014-05-06 14:05:00 " + G(1) + " [] [||||]",
      "vocfile 8001 " + G(1) + " []", Ev(7, 0, "")},
     S::ST_IDLE,
     true,
     {"P 创建目录失败:" + std::string(kDay), "P 新建录音文件失败:",
      "D 提交上传话单请求 UserID:8001 CallerID: CallType:接听 StartTalk:R(2014-05-06 14:05:00) "
      "EndTalk:R(2014-05-06 14:05:00) GuidCall:" +
          G(1) + " VocFile: Company: Name: ",
      "D 提交上传录音请求:", "D EnterState ST_IDLE"}},

    {"DriverRefusingToRecordGivesNotice19AndKeepsTheName",
     [](World& w) {
       // The day folder already exists, so no mkdir is expected; the recorder is asked and its -1
       // gives notice 19, while the file name stays in the logs and queues.
       w.recordStatus = -1;
       w.folders.insert(kDay);
     },
     {Ring(), Off(), On()},
     {"alert Ringing []", Ev(2, 1, ""), "rec start [" + Voc("8001_140506140500_1.wav") + "]",
      Ev(1, 19, "启动录音失败"), "alert Answered", Ev(10, 1, "|" + G(1)), "alert HungUp",
      "talklog 8001 1 [] 2014-05-06 14:05:00..2014-05-06 14:05:00 " + G(1) + " [" +
          Voc("8001_140506140500_1.wav") + "] [||||]",
      "vocfile 8001 " + G(1) + " [" + Voc("8001_140506140500_1.wav") + "]", Ev(7, 0, "")},
     S::ST_IDLE,
     true,
     {"P 启动录音失败:" + Voc("8001_140506140500_1.wav"),
      "D 提交上传话单请求 UserID:8001 CallerID: CallType:接听 StartTalk:R(2014-05-06 14:05:00) "
      "EndTalk:R(2014-05-06 14:05:00) GuidCall:" +
          G(1) + " VocFile:" + Voc("8001_140506140500_1.wav") + " Company: Name: ",
      "D 提交上传录音请求:" + Voc("8001_140506140500_1.wav"), "D EnterState ST_IDLE"}},

    {"ReadyWaitRepeatsNotice16EveryTenSeconds",
     NotEnteredYet,
     {EnterSt(S::ST_WAITDEVICE), Wait(10000), Mark(), Wait(100), Wait(10000), Mark(), Wait(100),
      Status(1, "设备就绪"), Wait(20000)},
     {"@10000", Ev(1, 16, "初始化失败,请重新插入电话助理盒"), "@20100",
      Ev(1, 16, "初始化失败,请重新插入电话助理盒"), Ev(1, 101, "设备就绪")}},

    {"StatusNoticesWhileIdleOnlyReportTheBox",
     nullptr,
     {Status(0, "拔出"), Status(2, "关闭"), Status(3, "错误"), Status(4, "告警"), Status(1, "就绪"), Ring(),
      Wait(6100)},
     {Ev(1, 100, "拔出"), Ev(1, 102, "关闭"), Ev(1, 103, "错误"), Ev(1, 104, "告警"), Ev(1, 101, "就绪"),
      "alert Ringing []", Ev(2, 1, ""), "alert Missed",
      "talklog 8001 11 [] 2014-05-06 14:05:06..2014-05-06 14:05:06 " + G(1) + " [] [||||]",
      Ev(9, 1, "")}},

    // A box that stops during a call ends the call as a hang-up would, and
    // the machine then waits for the box as at start: no state without a
    // time-out is left behind to swallow the next calls.
    {"BoxUnpluggedDuringAConversationEndsItThenWaitsForTheBox",
     nullptr,
     {Ring(), Off(), Wait(3000), Status(0, "拔出"), Ring(), Off(), Wait(10000), Mark(), Wait(100),
      Status(1, "就绪"), Ring()},
     {"alert Ringing []", Ev(2, 1, ""), Answered("", At("14:05:00"), At("14:05:03")).Begin(), Ev(1, 100, "拔出"),
      Answered("", At("14:05:00"), At("14:05:03")).HangUp(), "@13000", Ev(1, 16, "初始化失败,请重新插入电话助理盒"),
      Ev(1, 101, "就绪"), "alert Ringing []", Ev(2, 1, "")},
     S::ST_RING},

    {"BoxUnpluggedWhileRingingMissesTheCall",
     nullptr,
     {Ring(), Cid(kMobile), Status(0, "拔出"), Wait(6100)},
     {"alert Ringing []", Ev(2, 1, ""), "alert Incoming [13912345678]", Ev(3, 0, "13912345678|3|移动"),
      "lookup [13912345678] seq 1", Ev(1, 100, "拔出"), "alert Missed",
      "talklog 8001 11 [13912345678] 2014-05-06 14:05:00..2014-05-06 14:05:00 " + G(1) + " [] [||||]",
      Ev(9, 1, "13912345678")},
     S::ST_WAITDEVICE},

    {"BoxErrorWhileDiallingEndsTheCallWithoutQueueing",
     nullptr,
     {Off(), Keys("139"), Status(3, "错误"), Key("1"), Status(1, "就绪"), Off()},
     {Ev(5, 0, ""), Ev8("139"), Ev(1, 103, "错误"), Ev(7, 0, ""), Ev(1, 101, "就绪"), Ev(5, 0, "")},
     S::ST_DIAL},

    {"StatusOfAnotherValueDuringAConversationIsOnlyReported",
     nullptr,
     {Ring(), Off(), Status(7, "其他"), On()},
     {"alert Ringing []", Ev(2, 1, ""), Answered("", At("14:05:00"), At("14:05:00")).Begin(), Ev(1, 107, "其他"),
      Answered("", At("14:05:00"), At("14:05:00")).HangUp()}},

    {"AlarmOrCloseWithTheHandsetUpOnAnExtensionLine",
     Extension,
     {Off(), Status(4, "告警"), Status(1, "就绪"), Off(), Keys("80"), Status(2, "关闭")},
     {Ev(5, 0, ""), Ev(1, 104, "告警"), Ev(7, 0, ""), Ev(1, 101, "就绪"), Ev(5, 0, ""), Ev8("80"),
      Ev(1, 102, "关闭"), Ev(7, 0, "")},
     S::ST_WAITDEVICE},

    {"NotificationsNotListedForTheStateAreIgnored",
     nullptr,
     {On(), Key("1"), Raw(1), Raw(6), Raw(99, 1, "x"), Raw(int32_t(N::DN_READY)),
      Raw(int32_t(N::DN_TIMEOUT)), Ring(), Key("1"), On(), Off(), Ring(), Cid("802"), Off(),
      Raw(int32_t(N::DN_TIMEOUT)), Raw(int32_t(N::DN_READY))},
     {"alert Ringing []", Ev(2, 1, ""), Answered("", At("14:05:00"), "").Begin()},
     S::ST_TALK},

    {"ClientInfoSetDuringRingingGoesIntoTheMissedCallLog",
     nullptr,
     {Ring(), ClientInfo("某公司", "张三"), Wait(6100)},
     {"alert Ringing []", Ev(2, 1, ""), "alert Missed",
      "talklog 8001 11 [] 2014-05-06 14:05:06..2014-05-06 14:05:06 " + G(1) + " [] [某公司|张三|||]",
      Ev(9, 1, "")}},
};

// gtest prints a parameter with this, so a failure names the scenario instead of dumping its
// bytes.
void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

class CallScenario : public testing::TestWithParam<Scenario> {};

// Setup changes the world before the machine is built, and the first idle entry is left out of the
// comparison by clearing the journal and logs afterwards, so expected lines begin at the first
// step.
TEST_P(CallScenario, Journal) {
  const Scenario& sc = GetParam();
  World w;
  if (sc.setup) sc.setup(w);
  TCallMachine m(w.Ports());
  // target returns a pointer only when the std::function holds a plain function of that exact
  // type; lambdas give null and are entered into ST_IDLE like an empty setup.
  auto* const fn = sc.setup ? sc.setup.target<void (*)(World&)>() : nullptr;
  const bool entersItself = fn && *fn == &NotEnteredYet;
  if (!entersItself) m.EnterState(S::ST_IDLE);
  w.journal.clear();
  w.logs.clear();
  Play(w, m, sc.steps);
  // The whole journal must match, count and order included, not just contain the expected lines.
  EXPECT_TRUE(w.journal == sc.expect.items)
      << "got:\n" << Joined(w.journal) << "want:\n" << Joined(sc.expect.items);
  EXPECT_EQ(m.State(), sc.end);
  if (sc.checkLogs)
    EXPECT_TRUE(w.logs == sc.logs.items) << "got:\n" << Joined(w.logs) << "want:\n" << Joined(sc.logs.items);
}

// Test names come from the scenario names, so they must be valid, unique identifiers.
INSTANTIATE_TEST_SUITE_P(Flows, CallScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

// ---- re-entrance from the host's handler ----------------------------------

// The host's handler of one event (the first whose journal line equals
// `on`) feeds the machine `inside`, as TestEvent or a message loop letting
// the box's next signal in would. "host>" and "<host" bracket what
// happened inside the handler.
struct Reentry {
  // on is the exact journal text of the event whose handler runs inside; end is the state expected
  // after all steps.
  const char* name;
  std::function<void(World&)> setup;  // may be empty
  std::string on;
  Steps inside;
  Steps steps;
  Lines expect;
  S end = S::ST_IDLE;
};

// Keeps the first n lines; resize would pad with empty strings if n were larger.
std::vector<std::string> First(std::vector<std::string> v, size_t n) {
  v.resize(n);
  return v;
}

// An answered call with no number, starting and ending at the first moment of the clock.
const Recorded kAnsweredAtOnce = Answered("", At("14:05:00"), At("14:05:00"));
const Recorded kMobileAnsweredAtOnce = Answered(kMobile, At("14:05:00"), At("14:05:00"));

const Reentry kReentries[] = {
    // The next call must be seen: the hang-up wins over entering ST_DIAL.
    {"HangUpInsideThePrefixKeyEvent",
     Extension,
     Ev(8, 0, "9"),
     {On()},
     {Off(), Key("9"), Ring()},
     {Ev(5, 0, ""), Ev(8, 0, "9"), "host>", Ev(7, 0, ""), "<host", "alert Ringing []", Ev(2, 1, "")},
     S::ST_RING},

    {"HangUpInsideTheOffHookEvent",
     nullptr,
     Ev(5, 0, ""),
     {On()},
     {Off(), Ring()},
     {Ev(5, 0, ""), "host>", Ev(7, 0, ""), "<host", "alert Ringing []", Ev(2, 1, "")},
     S::ST_RING},

    // No conversation of call type 0 from idle, nothing recorded.
    {"HangUpInsideTheLastKeyEvent",
     nullptr,
     Ev(8, 0, "4"),
     {On()},
     {Off(), Keys("114"), Wait(11000)},
     {Ev(5, 0, ""), Ev8("11"), Ev(8, 0, "4"), "host>", Ev(7, 0, ""), "<host"}},

    {"HangUpInsideTheDialledNumberEvent",
     nullptr,
     Ev(3, 2, "114|1|查号台"),
     {On()},
     {Off(), Keys("114")},
     {Ev(5, 0, ""), Ev8("114"), Ev(3, 2, "114|1|查号台"), "host>", Ev(7, 0, ""), "<host"}},

    {"HangUpInsideTheExtensionNumberEvent",
     Extension,
     Ev(3, 3, "801"),
     {On()},
     {Off(), Keys("801")},
     {Ev(5, 0, ""), Ev8("801"), "alert CallerInfo [801|内线||||||]", Ev(3, 3, "801"), "host>", Ev(7, 0, ""),
      "<host"}},

    // The call ended inside event 6: no event 10 of a call that is over.
    {"HangUpInsideTheRecordingEvent",
     nullptr,
     kAnsweredAtOnce.Begin()[2],
     {On()},
     {Ring(), Off(), Ring()},
     {"alert Ringing []", Ev(2, 1, ""), First(kAnsweredAtOnce.Begin(), 3), "host>", kAnsweredAtOnce.HangUp(),
      "<host", "alert Ringing []", Ev(2, 1, "")},
     S::ST_RING},

    // The conversation begun inside event 9 stays one, recording and all,
    // and is queued at its hang-up.
    {"OffHookInsideTheMissedCallEvent",
     nullptr,
     Ev(9, 1, ""),
     {Off()},
     {Ring(), Wait(6100), Wait(2000), On()},
     {"alert Ringing []", Ev(2, 1, ""), "alert Missed",
      "talklog 8001 11 [] 2014-05-06 14:05:06..2014-05-06 14:05:06 " + G(1) + " [] [||||]", Ev(9, 1, ""),
      "host>", Answered("", At("14:05:06"), At("14:05:08")).Begin(), "<host",
      Answered("", At("14:05:06"), At("14:05:08")).HangUp()}},

    // Answered inside event 3: the caller is still looked up for the call.
    {"OffHookInsideTheCallerNumberEvent",
     nullptr,
     Ev(3, 0, "13912345678|3|移动"),
     {Off()},
     {Ring(), Cid(kMobile), On()},
     {"alert Ringing []", Ev(2, 1, ""), "alert Incoming [13912345678]", Ev(3, 0, "13912345678|3|移动"), "host>",
      kMobileAnsweredAtOnce.Begin(), "<host", "lookup [13912345678] seq 1", kMobileAnsweredAtOnce.HangUp()}},

    // A key let in while the handler of the previous key runs comes after
    // it in the number.
    {"KeyInsideAKeyEvent",
     nullptr,
     Ev(8, 0, "1"),
     {Key("3")},
     {Off(), Key("1"), Keys("912345678"), On()},
     {Ev(5, 0, ""), Ev(8, 0, "1"), "host>", Ev(8, 0, "3"), "<host", Ev8("912345678"),
      Ev(3, 2, "13912345678|3|广东深圳"), "lookup [13912345678] seq 1",
      Dialled(kMobile, At("14:05:00"), At("14:05:00")).Whole()}},

    {"KeyInsideThePrefixKeyEventIsDialledOutside",
     Extension,
     Ev(8, 0, "9"),
     {Key("1")},
     {Off(), Key("9"), Keys("3912345678"), On()},
     {Ev(5, 0, ""), Ev(8, 0, "9"), "host>", Ev(8, 0, "1"), "<host", Ev8("3912345678"),
      Ev(3, 2, "13912345678|3|广东深圳"), "lookup [13912345678] seq 1",
      Dialled(kMobile, At("14:05:00"), At("14:05:00")).Whole()}},

    // The box ready inside the replug notice: the wait is over, not armed
    // again.
    {"ReadyInsideTheReplugNotice",
     NotEnteredYet,
     Ev(1, 16, kReplugBoxText),
     {Status(1, "就绪")},
     {EnterSt(S::ST_WAITDEVICE), Wait(10100), Wait(10000), Ring()},
     {Ev(1, 16, kReplugBoxText), "host>", Ev(1, 101, "就绪"), "<host", "alert Ringing []", Ev(2, 1, "")},
     S::ST_RING},
};

void PrintTo(const Reentry& r, std::ostream* os) { *os << r.name; }

class CallReentry : public testing::TestWithParam<Reentry> {};

// The handler fires at most once, for the first event whose journal text equals on. It plays
// inside while FireEvt is still on the stack, and the brackets show which lines it caused. Logs
// are not checked here.
TEST_P(CallReentry, HandlerWins) {
  const Reentry& rc = GetParam();
  World w;
  if (rc.setup) rc.setup(w);
  TCallMachine m(w.Ports());
  auto* const fn = rc.setup ? rc.setup.target<void (*)(World&)>() : nullptr;
  // Same entry rule as the scenario test: only NotEnteredYet skips the idle entry.
  if (!(fn && *fn == &NotEnteredYet)) m.EnterState(S::ST_IDLE);
  w.journal.clear();
  bool done = false;
  // Captures the machine and world by reference; both outlive the Play below.
  w.host = [&](int32_t e, int32_t i, const std::string& s) {
    if (done || Ev(e, i, s) != rc.on) return;
    done = true;
    w.journal.push_back("host>");
    Play(w, m, rc.inside);
    w.journal.push_back("<host");
  };
  Play(w, m, rc.steps);
  EXPECT_TRUE(done) << "the handler never ran";
  EXPECT_TRUE(w.journal == rc.expect.items)
      << "got:\n" << Joined(w.journal) << "want:\n" << Joined(rc.expect.items);
  EXPECT_EQ(m.State(), rc.end);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallReentry, testing::ValuesIn(kReentries),
                         [](const testing::TestParamInfo<Reentry>& i) { return std::string(i.param.name); });

// ---- destruction of the control --------------------------------------------

TEST(CallMachineClose, CallsInProgressAreQueuedSilently) {
  struct Case {
    const char* name;
    std::function<void(World&)> setup;
    Steps steps;
    Lines expect;  // from the moment of closing
  } cases[] = {
      {"ringing with a number", nullptr, {Ring(), Cid(kMobile), Wait(2000)},
       {"talklog 8001 11 [13912345678] 2014-05-06 14:05:02..2014-05-06 14:05:02 " + G(1) + " [] [||||]"}},
      {"caller number alone", nullptr, {Cid("075526881234")},
       {"talklog 8001 11 [075526881234] 2014-05-06 14:05:00..2014-05-06 14:05:00 " + G(1) + " [] [||||]"}},
      {"conversation", nullptr, {Ring(), Off(), Wait(5000)},
       {First(Answered("", At("14:05:00"), At("14:05:05")).HangUp(), 4)}},
      {"dialling", nullptr, {Off(), Keys("139")}, {}},
      {"ringing while logged out", LoggedOut, {Ring()}, {}},
      {"idle", nullptr, {}, {}},
  };
  // The conversation case expects the first four hang-up lines (stop, alert, call log, recording
  // queue) and no event 7; dialling, logged-out ringing and idle expect nothing.
  for (const auto& c : cases) {
    World w;
    if (c.setup) c.setup(w);
    TCallMachine m(w.Ports());
    m.EnterState(S::ST_IDLE);
    Play(w, m, c.steps);
    // Taken before closing, to check that closing does not change the state.
    const S before = m.State();
    w.journal.clear();
    m.FinishOnClose();
    EXPECT_TRUE(w.journal == c.expect.items)
        << c.name << "\ngot:\n" << Joined(w.journal) << "want:\n" << Joined(c.expect.items);
    EXPECT_EQ(m.State(), before) << c.name;
    EXPECT_FALSE(m.Recording()) << c.name;
  }
}

// ---- the state timer -------------------------------------------------------

TEST(CallStateTimer, FiresOnTheFirstTickStrictlyPastTheTimeout) {
  // Ticks come every 100 ms; a ring arms 6000 ms at some phase between two.
  struct Case {
    // Ring at 150 arms until 6150: the tick at 6100 is not past it, so 6200 fires. Ring at 100
    // arms until 6100, which is not strictly past at the 6100 tick, so also 6200. Ring at 99 arms
    // until 6099, which 6100 passes.
    int64_t ringAt;
    int64_t firesAt;
  } cases[] = {{0, 6100}, {1, 6100}, {99, 6100}, {100, 6200}, {150, 6200}};
  for (const auto& c : cases) {
    World w;
    TCallMachine m(w.Ports());
    m.EnterState(S::ST_IDLE);
    // With ringAt 0 no tick runs before the ring.
    w.Advance(m, c.ringAt);
    m.OnDeviceEvent(N::DN_RING, 0, "");
    int64_t firedAt = -1;
    // Steps one millisecond at a time and reads the state after each, so firedAt is the tick that
    // ended the ring; it stays -1 if nothing fires by 10000.
    while (w.ms < 10000 && firedAt < 0) {
      w.Advance(m, 1);
      if (m.State() == S::ST_IDLE) firedAt = w.ms;
    }
    EXPECT_EQ(firedAt, c.firesAt) << "ring at " << c.ringAt;
  }
}

// Calls OnStateTick directly at chosen times, bypassing Advance's hundreds. A ring at 0 survives a
// tick at 6000 and ends at 6001.
TEST(CallStateTimer, ComparesWholeMilliseconds) {
  World w;
  TCallMachine m(w.Ports());
  m.EnterState(S::ST_IDLE);
  m.OnDeviceEvent(N::DN_RING, 0, "");
  w.ms = 6000;
  m.OnStateTick();
  EXPECT_EQ(m.State(), S::ST_RING);
  w.ms = 6001;
  m.OnStateTick();
  EXPECT_EQ(m.State(), S::ST_IDLE);
  // Disarmed once fired: later ticks do nothing.
  w.journal.clear();
  w.ms = 20000;
  m.OnStateTick();
  EXPECT_TRUE(w.journal.empty());
}

// ---- call fields -----------------------------------------------------------

class CallFields : public testing::Test {
 protected:
  // Declared before m, so the world exists when m takes its ports.
  World w;
  TCallMachine m{w.Ports()};
  void SetUp() override { m.EnterState(S::ST_IDLE); }
  void Feed(const Steps& steps) { Play(w, m, steps); }
};

// Sequence 1 after the first idle entry; the answer for seq 1 and the client names set during
// ringing must not survive the hang-up, except the recording name, link and note checked below.
TEST_F(CallFields, IdleResetClearsTheCallButKeepsRecordingNameAndLink) {
  EXPECT_EQ(m.CallSeq(), 1);
  Feed({Ring(), Cid("075526881234")});
  TCallerInfoAnswer answer;
  answer.text = "{}";
  answer.corp = "集团";
  answer.province = "广东";
  answer.city = "深圳";
  answer.tag = "vip";
  answer.urlHost = "crm.example/1";
  answer.note = "老客户";
  m.OnCallerInfoAnswer(1, answer);
  Feed({ClientInfo("某公司", "张三")});
  EXPECT_EQ(m.Corp(), "集团");
  EXPECT_EQ(m.Tag(), "vip");
  Feed({Off(), On()});
  // The hang-up's return to idle raises the sequence to 2.
  EXPECT_EQ(m.CallSeq(), 2);
  EXPECT_EQ(m.State(), S::ST_IDLE);
  EXPECT_EQ(m.RingCount(), 0);
  EXPECT_EQ(m.CallType(), 0);
  for (const std::string* f : {&m.Number(), &m.LookupNumber(), &m.CompanyName(), &m.ClientName(), &m.Corp(),
                               &m.Province(), &m.City(), &m.Tag(), &m.CallGuid()})
    EXPECT_EQ(*f, "");
  // Named after the 14:05:00 answer of this call.
  EXPECT_EQ(m.VocFile(), Voc("8001_140506140500_1.wav"));
  EXPECT_EQ(m.UrlHost(), "crm.example/1");
  EXPECT_EQ(m.Note(), "老客户");
  EXPECT_FALSE(m.StateTimerOn());
  EXPECT_FALSE(m.Recording());
  EXPECT_EQ(m.TelAttr().Stage, dial::tsStart);
  EXPECT_EQ(m.TelAttr().Kind, dial::tkNone);
  EXPECT_EQ(m.TelAttr().LeftLen, 0);
  EXPECT_EQ(m.TelAttr().Province, "广东");
  EXPECT_EQ(m.TelAttr().City, "深圳");
  EXPECT_EQ(m.TelAttr().LocalTelLen, 8);
  EXPECT_TRUE(m.TelAttr().ShortPossible && m.TelAttr().MobilePossible && m.TelAttr().INetPossible);
}

// The first call is recorded; the second, made logged out 3 seconds later, must not replace the
// name with a new one.
TEST_F(CallFields, ConversationWhileLoggedOutKeepsThePreviousRecordingName) {
  Feed({Ring(), Off(), On()});
  const std::string first = m.VocFile();
  ASSERT_FALSE(first.empty());
  w.loginState = 0;
  w.ms += 3000;
  Feed({Ring(), Off(), On()});
  EXPECT_EQ(m.VocFile(), first);
}

// The missed call's return to idle raises the sequence, so the second lookup carries seq 2.
TEST_F(CallFields, CallSequenceGrowsAtEveryIdleEntryAndTagsLookups) {
  Feed({Cid("075526881234"), Wait(6100), Cid("075526881235")});
  EXPECT_EQ(m.CallSeq(), 2);
  EXPECT_EQ(w.journal[2], "lookup [075526881234] seq 1");
  EXPECT_EQ(w.journal.back(), "lookup [075526881235] seq 2");
}

// A status before any EnterState only reports event 101 and marks the box ready; the sequence
// stays 0 and nothing is logged.
TEST(CallMachineStart, BoxReadyWhileTheDeviceOpensEntersNothing) {
  // The driver may report ready inside its open call, before the control
  // has entered a first state; the control then starts in ST_IDLE.
  World w;
  TCallMachine m(w.Ports());
  m.OnDeviceEvent(N::DN_STATUS, 1, "ready");
  EXPECT_TRUE(m.DeviceReady());
  EXPECT_EQ(m.CallSeq(), 0);
  EXPECT_EQ(w.journal, std::vector<std::string>{Ev(1, 101, "ready")});
  EXPECT_TRUE(w.logs.empty());
}

// Without rules, the mobile number is not known to be complete, so the dial state lasts until the
// pause timer ends it.
TEST(CallMachineStart, WithoutDialRulesNumbersStayUnclassified) {
  World w;
  w.haveRules = false;
  TCallMachine m(w.Ports());
  m.EnterState(S::ST_IDLE);
  Play(w, m, {Cid(kMobile), Wait(6100), Off(), Keys(kMobile)});
  EXPECT_EQ(w.journal[1], Ev(3, 0, "13912345678|2|广东深圳"));
  EXPECT_EQ(m.State(), S::ST_DIAL);  // completes only by the pause
  w.journal.clear();
  w.Advance(m, 10100);
  // 10100 ms includes the ticks past the 10-second pause; the completed number is then reported as
  // kind 0.
  EXPECT_EQ(w.journal[0], Ev(3, 2, "13912345678|0|广东深圳"));
  EXPECT_EQ(m.State(), S::ST_TALK);
}

// ---- the caller information answer -----------------------------------------

TEST(CallerInfoAnswerRead, FieldsByNameAbsentOnesEmpty) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;  // province city client company corp tag urlHost urlCaption note
  } cases[] = {
      {R"({"Province":"广东","City":"深圳","ClientName":"张三","CompanyName":"某公司","Corp":"集团","Tag":"vip",)"
       R"("urlHost":"crm/1","urlCaption":"客户","sNote":"老客户"})",
       {"广东", "深圳", "张三", "某公司", "集团", "vip", "crm/1", "客户", "老客户"}},
      {R"({"State":1000,"City":"北京","Tag":7})", {"", "北京", "", "", "", "7", "", "", ""}},
      {"not json", {"", "", "", "", "", "", "", "", ""}},
      {"", {"", "", "", "", "", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    const TCallerInfoAnswer a = TCallerInfoAnswer::Read(c.text);
    EXPECT_EQ(a.text, c.text);
    const std::vector<std::string> got{a.province, a.city, a.clientName, a.companyName, a.corp,
                                       a.tag,      a.urlHost, a.urlCaption, a.note};
    EXPECT_EQ(got, c.fields) << c.text;
  }
}

using CallerInfo = CallFields;

// An answer with all nine fields, used by the caller-information tests.
const char kFullAnswer[] =
    R"({"Province":"广东","City":"深圳","ClientName":"张三","CompanyName":"某公司","Corp":"集团",)"
    R"("Tag":"vip","urlHost":"crm/1","urlCaption":"客户","sNote":"老客户"})";

// The answer for the current sequence raises event 4 with the raw text first, then the window;
// later the names appear in the answered call's log as company|client|corp|province|city.
TEST_F(CallerInfo, AnswerOfTheCallRaisesItsTextThenSetsTheFieldsAndTheWindow) {
  Feed({Cid("075526881234")});
  ASSERT_EQ(w.journal.back(), "lookup [075526881234] seq 1");
  w.journal.clear();
  m.OnCallerInfoAnswer(1, TCallerInfoAnswer::Read(kFullAnswer));
  EXPECT_EQ(w.journal, (std::vector<std::string>{
                           Ev(4, 0, kFullAnswer),
                           "alert CallerInfo [075526881234|广东深圳|张三|某公司|集团|crm/1|客户|老客户]"}));
  // The names reach the call log of the call.
  Feed({Ring(), Off(), Wait(1000), On()});
  // Searches every line, since the answered call adds several lines before its talklog.
  bool logged = false;
  for (const auto& l : w.journal)
    logged = logged || (l.rfind("talklog 8001 1 [075526881234]", 0) == 0 &&
                        l.find("[某公司|张三|集团|广东|深圳]") != std::string::npos);
  EXPECT_TRUE(logged) << Joined(w.journal);
}

// After the missed call the sequence is 2, so an answer tagged 1 is dropped without an event or
// field change.
TEST_F(CallerInfo, AnswerOfAnotherCallChangesNothing) {
  Feed({Cid("075526881234"), Wait(6100), Cid("075526881235")});
  w.journal.clear();
  m.OnCallerInfoAnswer(1, TCallerInfoAnswer::Read(kFullAnswer));
  EXPECT_TRUE(w.journal.empty());
  EXPECT_EQ(m.ClientName(), "");
  EXPECT_EQ(m.Province(), "");
}

// An empty answer clears province, names, corp and tag but leaves city, link, caption and note
// from the earlier answer, as the window line shows.
TEST_F(CallerInfo, EmptyAnswerClearsTheNamesButKeepsCityAndLink) {
  Feed({Cid("075526881234")});
  m.OnCallerInfoAnswer(1, TCallerInfoAnswer::Read(kFullAnswer));
  w.journal.clear();
  m.OnCallerInfoAnswer(1, TCallerInfoAnswer::Read(""));
  EXPECT_EQ(w.journal, (std::vector<std::string>{
                           Ev(4, 0, ""), "alert CallerInfo [075526881234|深圳||||crm/1|客户|老客户]"}));
  for (const std::string* f : {&m.Province(), &m.ClientName(), &m.CompanyName(), &m.Corp(), &m.Tag()})
    EXPECT_EQ(*f, "");
  EXPECT_EQ(m.City(), "深圳");
  EXPECT_EQ(m.UrlHost(), "crm/1");
  EXPECT_EQ(m.UrlCaption(), "客户");
  EXPECT_EQ(m.Note(), "老客户");
}

// The handler of event 4 ends the ringing call by off-hook then on-hook, so the call is over
// before the answer is applied; nothing of it may reach the window or the fields.
TEST_F(CallerInfo, CallEndedInsideTheHandlerTakesNothingOfTheAnswer) {
  Feed({Ring(), Cid("075526881234")});
  w.host = [&](int32_t e, int32_t, const std::string&) {
    // The comma operator joins the two calls, so both run only when the event matches.
    if (e == ev::kCallerInfo) m.OnDeviceEvent(N::DN_OFFHOOK, 0, ""), m.OnDeviceEvent(N::DN_ONHOOK, 0, "");
  };
  w.journal.clear();
  m.OnCallerInfoAnswer(1, TCallerInfoAnswer::Read(kFullAnswer));
  EXPECT_EQ(m.CallSeq(), 2);
  for (const auto& l : w.journal) EXPECT_EQ(l.rfind("alert CallerInfo", 0), std::string::npos) << l;
  for (const std::string* f : {&m.Province(), &m.City(), &m.ClientName(), &m.CompanyName(), &m.Corp(), &m.Tag()})
    EXPECT_EQ(*f, "");
}

// ---- re-entrance and port failures -----------------------------------------

// The same idle machine; the world's faults are read when a port is used.
using CallMachineReentry = CallFields;
using CallMachinePorts = CallFields;

// Hanging up inside event 6 must stop the recorder right after that event and leave the machine
// idle and not recording.
TEST_F(CallMachineReentry, HostHangingUpInsideTheRecordingEventStopsTheRecording) {
  w.host = [&](int32_t e, int32_t, const std::string&) {
    if (e == ev::kRecording) m.OnDeviceEvent(N::DN_ONHOOK, 0, "");
  };
  Feed({Ring(), Off()});
  ASSERT_GE(w.journal.size(), 6u);
  EXPECT_EQ(w.journal[4], Ev(6, 0, G(1) + "|" + Voc("8001_140506140500_1.wav")));
  EXPECT_EQ(w.journal[5], "rec stop");
  EXPECT_FALSE(m.Recording());
  EXPECT_EQ(m.State(), S::ST_IDLE);
}

// With the recording queue throwing, the call log must still be queued and event 7 raised; the
// detail log line for the recording request is not written.
TEST_F(CallMachinePorts, FailingRecordingQueueLeavesTheCallLogAndTheHangUp) {
  w.throwOnVocFile = true;
  Feed({Ring(), Off(), On()});
  // end()[-2] is the second-to-last line, here the call log, since the vocfile line never appears.
  EXPECT_EQ(w.journal.end()[-2].rfind("talklog 8001 1 ", 0), 0u);
  EXPECT_EQ(w.journal.back(), Ev(7, 0, ""));
  for (const auto& l : w.logs) EXPECT_EQ(l.find("提交上传录音请求"), std::string::npos) << l;
  EXPECT_EQ(m.State(), S::ST_IDLE);
}

// A throwing folder check gives only the recording-failure log line, notice 18 with an empty name,
// and an empty recording name; no folder line is logged.
TEST_F(CallMachinePorts, FolderCheckFailingGivesAnEmptyNameWithoutTheFolderLine) {
  w.throwOnFolderCheck = true;
  w.logs.clear();
  Feed({Ring(), Off()});
  EXPECT_EQ(w.logs, std::vector<std::string>{"P 新建录音文件失败:"});
  EXPECT_EQ(w.journal[2], Ev(1, 18, "录音文件名为空"));
  EXPECT_EQ(m.VocFile(), "");
}

}  // namespace
}  // namespace lark::call
