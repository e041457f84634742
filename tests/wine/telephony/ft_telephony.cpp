// Calls through COM: the simulated test calls of TestRun/TestEvent, and the
// device start after login with the simulated phone box beside the control.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "cloud/win/http.h"
#include "control/core/ldevents.h"
#include "control/ids.h"
#include "tests/wine/host/refcloud_client.h"
#include "tests/wine/host/testhost.h"

using namespace testhost;

namespace evt = lark::call::ev;
namespace act = lark::call::test;

namespace {

constexpr UINT WM_LOGIN_RESULT = WM_USER + 100;

using Codes = std::vector<std::pair<long, long>>;  // (event, iParam)

// Event 4 (the caller information answer) arrives when the lookup worker
// is done, at no fixed place among the line's events: it is checked on its
// own, not in these sequences.
Codes CodesOf(const std::vector<Event>& ev) {
  Codes c;
  for (const auto& e : ev)
    if (e.event != 4) c.emplace_back(e.event, e.iParam);
  return c;
}

std::vector<Event> LineEvents(const std::vector<Event>& ev) {
  std::vector<Event> r;
  for (const auto& e : ev)
    if (e.event != 4) r.push_back(e);
  return r;
}

// The reference cloud that CTest starts for these tests.
constexpr char kCloudIni[] = "[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=18081\r\n";
// The two line kinds of the call-flow tables: a direct line in 0755, and an
// extension behind a switchboard that dials 9 for outside.
const std::string kDirectLine = std::string(kCloudIni) + "AreaCode=0755\r\nLocalTelLength=8\r\n";
const std::string kExtensionLine = std::string(kCloudIni) + "LineType=1\r\nPrefixDTMF=9\r\nPrefixCID=9\r\nExtNoLen=3\r\n";
std::string Cloud(const char* method, const char* path, const std::string& body = "") {
  return testhost::CloudAt(18081, method, path, body);
}
void WriteIniText(const std::string& text) {
  std::ofstream f(std::filesystem::u8path(BinDir() + "Larkdial.ini"), std::ios::binary | std::ios::trunc);
  f << text;
}

std::wstring Bin(const wchar_t* name) { return BinDirW() + name; }

lark::UniqueBstr B(const wchar_t* s) { return lark::UniqueBstr(SysAllocString(s)); }

class TelephonyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RegisterControl(), S_OK);
    // Recordings go below VocFile, which an installation has.
    std::filesystem::create_directories(std::filesystem::u8path(BinDir() + "VocFile"));
  }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    RestoreDriver();
    // Each simulated box without its pipe: tests never share a pipe name.
    SetEnvironmentVariableW(L"QLINKUSB_SIM", L"pipe=off;ready=inside");
    WriteIniText(kCloudIni);
    Cloud("POST", "/_test/reset", "{}");
    // Backlogs of earlier tests would be sent first (and may hold entries
    // the cloud refuses for ever).
    DeleteFileW(Bin(L"LDCallLogs.xml").c_str());
    DeleteFileW(Bin(L"LDVocRecords.xml").c_str());
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(BinDir() + "VocFile.aside"), ec);
  }
  void TearDown() override {
    RestoreDriver();
    SetEnvironmentVariableW(L"QLINKUSB_SIM", nullptr);
    OleUninitialize();
  }
  // The driver library may have been moved aside or replaced by a test.
  static void RestoreDriver() {
    if (GetFileAttributesW(Bin(L"QlinkUsb.dll.real").c_str()) != INVALID_FILE_ATTRIBUTES)
      MoveFileExW(Bin(L"QlinkUsb.dll.real").c_str(), Bin(L"QlinkUsb.dll").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  static void SetDriverAside() {
    ASSERT_TRUE(MoveFileExW(Bin(L"QlinkUsb.dll").c_str(), Bin(L"QlinkUsb.dll.real").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  }
  // A real login of the seeded agent at the reference cloud.
  static void Login(Control& c) {
    size_t before = c.sink().LDEvents().size();
    const lark::UniqueBstr pwd = B(L"123456");
    LONG started = 0;
    ASSERT_EQ(c->SetLogin(1, 1000001, pwd.get(), &started), S_OK);
    ASSERT_EQ(started, 1);
    ASSERT_TRUE(PumpUntil(
        [&] {
          auto ev = c.sink().LDEvents();
          for (size_t i = before; i < ev.size(); ++i)
            if (ev[i].event == evt::kLogin) return true;
          return false;
        },
        5000));
    PumpFor(100);
  }
  // The current login's answer once more (a logged-in control refuses a
  // new SetLogin; the answer path is what starts the device again).
  static void RepeatLoginAnswer(Control& c) {
    HWND w = FindMessageWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 1, "{\"State\":1000,\"GUID\":\"{G}\"}"));
    PumpFor(150);
  }
  // Signals from the simulated box, delivered on this thread.
  static void Box(const char* command) {
    HMODULE m = GetModuleHandleW(L"QlinkUsb.dll");
    ASSERT_NE(m, nullptr) << "the control has not loaded the box";
    auto cmd = reinterpret_cast<int32_t(__stdcall*)(const char*)>(GetProcAddress(m, "QS_Command"));
    ASSERT_NE(cmd, nullptr);
    ASSERT_EQ(cmd(command), 0) << command;
    PumpFor(60);
  }
};

TEST_F(TelephonyTest, ARuleFileFailingPartWayKeepsTheTablesReadBeforeTheError) {
  const std::wstring rules = Bin(L"DialRule.xml"), kept = Bin(L"DialRule.xml.real");
  ASSERT_TRUE(MoveFileExW(rules.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING));
  struct Restore {
    std::wstring from, to;
    ~Restore() { MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING); }
  } restore{kept, rules};
  {
    std::ofstream f(std::filesystem::path(rules), std::ios::binary | std::ios::trunc);
    f << "<DialRule><MobilCodeSegs TelLength=\"11\"><Item CodeSeg=\"138\" ServiceName=\"m\"/></MobilCodeSegs>"
         "<iNets><Item CodeSeg=\"400\" TelLength=\"x\"/></iNets></DialRule>";
  }
  Control c;
  EXPECT_EQ(c->TestRun(0), E_UNEXPECTED);  // the error reaches the host
  ASSERT_EQ(c->TestRun(0), S_OK);          // the partly read rule set stays
  const lark::UniqueBstr n = B(L"13800138000");
  ASSERT_EQ(c->TestEvent(act::kCallerId, n.get()), S_OK);
  auto ev = c.sink().LDEvents();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0].sParam.rfind("13800138000|3|", 0), 0u) << ev[0].sParam;  // a mobile number
  const lark::UniqueBstr e = B(L"");
  c->TestEvent(act::kHangUp, e.get());
}

TEST_F(TelephonyTest, TestEventWithoutABoundHandlerFails) {
  Control c;
  for (long code = 1; code <= 6; ++code) {
    const lark::UniqueBstr p = B(L"13800138000");
    EXPECT_EQ(c->TestEvent(code, p.get()), E_UNEXPECTED) << code;
  }
  const lark::UniqueBstr p = B(L"");
  EXPECT_EQ(c->TestEvent(act::kPark, p.get()), S_OK);
  EXPECT_EQ(c->TestEvent(7, p.get()), S_OK);
  EXPECT_TRUE(c.sink().LDEvents().empty());
}

TEST_F(TelephonyTest, SimulatedIncomingCallRaisesTheCallEvents) {
  Control c;
  ASSERT_EQ(c->TestRun(0), S_OK);
  for (long cidCode : {2L, 4L}) {  // 4 behaves exactly like 2
    c.sink().events.clear();
    const lark::UniqueBstr n = B(L"13800138000");
    const lark::UniqueBstr e = B(L"");
    ASSERT_EQ(c->TestEvent(cidCode, n.get()), S_OK);
    ASSERT_EQ(c->TestEvent(act::kRing, e.get()), S_OK);
    ASSERT_EQ(c->TestEvent(act::kOffHook, e.get()), S_OK);
    ASSERT_EQ(c->TestEvent(act::kHangUp, e.get()), S_OK);
    auto ev = c.sink().LDEvents();
    // Not logged in: no recording (no event 6).
    EXPECT_EQ(CodesOf(ev), (Codes{{3, 0}, {2, 1}, {10, 1}, {7, 0}})) << cidCode;
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].sParam.rfind("13800138000|3|", 0), 0u) << ev[0].sParam;
    EXPECT_EQ(ev[1].sParam, "13800138000");
    EXPECT_TRUE(std::regex_match(ev[2].sParam, std::regex(R"(13800138000\|\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
        << ev[2].sParam;
  }
}

TEST_F(TelephonyTest, DeviceStartPaths) {
  struct Case {
    const char* name;
    const wchar_t* sim;     // QLINKUSB_SIM
    int driver;             // 0 normal, 1 missing, 2 without VD_DevOpen
    Codes expect;           // event-1 notices (iParam) after event 11
    const char* lastText;
  } cases[] = {
      {"driver missing", L"pipe=off", 1, {{1, 10}, {1, 15}}, "装载虚设备Dll失败"},
      {"open fails", L"pipe=off;open=fail", 0, {{1, 10}, {1, 16}}, "初始化设备失败"},
      {"no channel", L"pipe=off;channels=0;ready=never", 0, {{1, 10}, {1, 16}}, "通道总数为0错误"},
      {"no open entry", L"pipe=off", 2, {{1, 10}, {1, 17}}, "Step:12.Dll_DevOpen 函数不存在."},
      {"ready inside open", L"pipe=off;ready=inside", 0, {{1, 10}, {1, 101}}, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetEnvironmentVariableW(L"QLINKUSB_SIM", k.sim);
    if (k.driver == 1) SetDriverAside();
    if (k.driver == 2) {
      SetDriverAside();
      ASSERT_TRUE(CopyFileW(Bin(L"QlinkUsbNoOpen.dll").c_str(), Bin(L"QlinkUsb.dll").c_str(), FALSE));
    }
    {
      Control c;
      Login(c);
      auto ev = c.sink().LDEvents();
      ASSERT_GE(ev.size(), 1u);
      EXPECT_EQ(ev[0].event, 11);
      EXPECT_EQ(ev[0].iParam, 1000);
      Codes notices = CodesOf(std::vector<Event>(ev.begin() + 1, ev.end()));
      EXPECT_EQ(notices, k.expect);
      if (k.lastText && ev.size() > 1) {
        EXPECT_EQ(ev.back().sParam, k.lastText);
      }
      if (ev.size() > 1) {
        EXPECT_EQ(ev[1].sParam, "准备初始化设备");
      }
      if (k.driver == 0 && !k.lastText) {
        // Ready inside the open call: idle at once, a ring is a call.
        c.sink().events.clear();
        Box("ring");
        EXPECT_EQ(CodesOf(c.sink().LDEvents()), (Codes{{2, 1}}));
        // A second successful login starts nothing again.
        c.sink().events.clear();
        RepeatLoginAnswer(c);
        EXPECT_EQ(CodesOf(c.sink().LDEvents()), (Codes{{11, 1000}}));
        EXPECT_NE(NewestLogText().find("设备已经初始化，不需要重新初始化"), std::string::npos);
      }
    }
    if (k.driver == 2) DeleteFileW(Bin(L"QlinkUsb.dll").c_str());
    RestoreDriver();
  }
}

TEST_F(TelephonyTest, FailedDeviceStartIsTriedAgainAtTheNextLogin) {
  Control c;
  SetDriverAside();
  Login(c);
  EXPECT_EQ(CodesOf(c.sink().LDEvents()), (Codes{{11, 1000}, {1, 10}, {1, 15}}));
  RestoreDriver();
  c.sink().events.clear();
  RepeatLoginAnswer(c);
  EXPECT_EQ(CodesOf(c.sink().LDEvents()), (Codes{{11, 1000}, {1, 10}, {1, 101}}));
}

TEST_F(TelephonyTest, BoxNeverReadyRepeatsTheNoticeEveryTenSeconds) {
  SetEnvironmentVariableW(L"QLINKUSB_SIM", L"pipe=off;ready=never");
  Control c;
  Login(c);
  EXPECT_EQ(CodesOf(c.sink().LDEvents()), (Codes{{11, 1000}, {1, 10}}));
  ASSERT_TRUE(PumpUntil([&] { return c.sink().LDEvents().size() >= 3; }, 12000));
  auto ev = c.sink().LDEvents();
  EXPECT_EQ(ev[2].event, 1);
  EXPECT_EQ(ev[2].iParam, 16);
  EXPECT_EQ(ev[2].sParam, "初始化失败,请重新插入电话助理盒");
}

TEST_F(TelephonyTest, AnsweredCallIsRecordedToAWavFileWhileLoggedIn) {
  Control c;
  Login(c);
  c.sink().events.clear();
  Box("ring");
  Box("cid 02158889999");
  Box("offhook");
  PumpFor(300);
  Box("onhook");
  auto ev = c.sink().LDEvents();
  Codes codes = CodesOf(ev);
  EXPECT_EQ(codes, (Codes{{2, 1}, {3, 0}, {6, 0}, {10, 1}, {7, 0}}));
  std::string wav;
  for (const auto& e : ev)
    if (e.event == evt::kRecording) wav = e.sParam.substr(e.sParam.find('|') + 1);
  ASSERT_FALSE(wav.empty());
  EXPECT_NE(wav.find("\\VocFile\\"), std::string::npos) << wav;
  std::string bytes = ReadFileBytes(wav);
  ASSERT_GE(bytes.size(), 44u) << wav;
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  // The finished call reaches the cloud: its call log, then its recording.
  std::string guid;
  for (const auto& e : ev)
    if (e.event == evt::kTalk) guid = e.sParam.substr(e.sParam.find('|') + 1);
  EXPECT_TRUE(PumpUntil([&] { return Cloud("GET", "/_test/calllogs").find(guid) != std::string::npos; }, 8000))
      << guid;
  EXPECT_TRUE(PumpUntil([&] { return Cloud("GET", "/_test/recordings").find("\"size\"") != std::string::npos; }, 8000));
  // The cloud looked the caller up for this call.
  bool lookedUp = false;
  for (const auto& e : c.sink().LDEvents()) lookedUp |= e.event == evt::kCallerInfo;
  EXPECT_TRUE(lookedUp);
}

TEST_F(TelephonyTest, RingingWithoutAnswerBecomesAMissedCall) {
  Control c;
  Login(c);
  c.sink().events.clear();
  Box("ring");
  Box("cid 13912345678");
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const auto& e : c.sink().LDEvents())
          if (e.event == evt::kMissed) return true;
        return false;
      },
      8000));
  auto ev = LineEvents(c.sink().LDEvents());
  EXPECT_EQ(ev.back().event, 9);
  EXPECT_EQ(ev.back().iParam, 1);
  EXPECT_EQ(ev.back().sParam, "13912345678");
}

RECT AlertRect() {
  RECT r{};
  HWND w = FindWindowW(nullptr, L"岚拓电话助理");
  if (w) GetWindowRect(w, &r);
  return r;
}

TEST_F(TelephonyTest, AlertWindowComesToTheCornerDuringACallAndParksWhenDisabled) {
  Control c;
  ASSERT_EQ(c->TestRun(0), S_OK);
  EXPECT_EQ(AlertRect().left, -1000) << "parked after creation";
  const lark::UniqueBstr n = B(L"13800138000");
  // The host hears of the ring before any window work: the window is
  // still parked while the host's handler runs.
  LONG leftWhenHeard = 0;
  c.sink().onEvent = [&](const Event& e) {
    if (e.event == evt::kRing) leftWhenHeard = AlertRect().left;
  };
  ASSERT_EQ(c->TestEvent(act::kRing, n.get()), S_OK);
  c.sink().onEvent = nullptr;
  EXPECT_EQ(leftWhenHeard, -1000) << "the window moved before the host heard";
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT r = AlertRect();
  EXPECT_EQ(r.right, work.right - work.left);
  EXPECT_EQ(r.bottom, work.bottom - work.top);
  VARIANT off;
  VariantInit(&off);
  V_VT(&off) = VT_BOOL;
  V_BOOL(&off) = VARIANT_FALSE;
  ASSERT_EQ(c->SetRingAlert(off), S_OK);
  EXPECT_EQ(AlertRect().left, -1000) << "disabled: parked at once";
  ASSERT_EQ(c->TestEvent(act::kCallerId, n.get()), S_OK);
  EXPECT_EQ(AlertRect().left, -1000) << "disabled: stays parked during the call";
  const lark::UniqueBstr e = B(L"");
  ASSERT_EQ(c->TestEvent(act::kHangUp, e.get()), S_OK);
}

struct CallCase {
  const char* name;
  std::string ini;                 // settings for the line
  std::vector<const char*> steps;  // box commands; "wait N" pumps N ms
  Codes expect;                    // (event, iParam) after the login
  std::vector<std::pair<size_t, std::string>> texts;  // index -> sParam prefix
};

TEST_F(TelephonyTest, CallFlowsThroughTheBoxRaiseTheEventTable) {
  const CallCase cases[] = {
      {"outgoing mobile, complete by rule", kDirectLine,
       {"offhook", "dial 13800138000", "onhook"},
       {{5, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0},
        {3, 2}, {6, 0}, {10, 2}, {7, 0}},
       {{12, "13800138000|3|"}, {14, "13800138000|{"}}},
      {"outgoing, complete by the 10-second pause", kDirectLine,
       {"offhook", "dial 12345", "wait 10300", "onhook"},
       {{5, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {3, 2}, {6, 0}, {10, 2}, {7, 0}},
       {{6, "12345|"}}},
      {"extension line: outside prefix then number", kExtensionLine,
       {"offhook", "dtmf 9", "dial 075588889999", "onhook"},
       {{5, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0},
        {8, 0}, {8, 0}, {3, 2}, {6, 0}, {10, 2}, {7, 0}},
       {{1, "9"}, {14, "075588889999|2|"}}},
      {"extension line: internal extension", kExtensionLine,
       {"offhook", "dial 801", "onhook"},
       {{5, 0}, {8, 0}, {8, 0}, {8, 0}, {3, 3}, {6, 0}, {10, 2}, {7, 0}},
       {{4, "801"}}},
      {"hang-up while dialling", kDirectLine,
       {"offhook", "dial 139", "onhook"},
       {{5, 0}, {8, 0}, {8, 0}, {8, 0}, {7, 0}},
       {}},
      {"second caller number while ringing", kDirectLine,
       {"ring", "cid 02158889999", "cid 13912345678", "onhook"},
       {{2, 1}, {3, 0}, {3, 0}},
       {{1, "02158889999|"}, {2, "13912345678|"}}},
      {"missed: caller number alone, no ring", kDirectLine,
       {"cid 13912345678", "wait 6400"},
       {{3, 0}, {9, 0}},
       {{1, "13912345678"}}},
      {"internal caller on an extension line", kExtensionLine,
       {"cid 802", "ring", "offhook", "onhook"},
       {{3, 1}, {2, 1}, {6, 0}, {10, 1}, {7, 0}},
       {{0, "802"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WriteIniText(k.ini);
    Control c;
    Login(c);
    c.sink().events.clear();
    for (const char* step : k.steps) {
      if (std::strncmp(step, "wait ", 5) == 0) PumpFor(DWORD(std::atoi(step + 5)));
      else Box(step);
    }
    auto ev = LineEvents(c.sink().LDEvents());
    EXPECT_EQ(CodesOf(ev), k.expect);
    for (const auto& t : k.texts) {
      if (t.first < ev.size()) {
        EXPECT_EQ(ev[t.first].sParam.rfind(t.second, 0), 0u) << ev[t.first].sParam;
      }
    }
  }
}

TEST_F(TelephonyTest, RecordingFailuresAreNotices) {
  namespace fs = std::filesystem;
  struct {
    const char* name;
    const wchar_t* sim;
    bool vocFolder;
    long notice;
    const char* text;
  } cases[] = {
      {"no VocFile folder", L"pipe=off;ready=inside", false, 18, "录音文件名为空"},
      {"driver refuses", L"pipe=off;ready=inside;record=fail", true, 19, "启动录音失败"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::error_code ec;
    fs::path voc = fs::u8path(BinDir() + "VocFile");
    if (k.vocFolder) fs::create_directories(voc, ec);
    else fs::rename(voc, fs::u8path(BinDir() + "VocFile.aside"), ec);
    SetEnvironmentVariableW(L"QLINKUSB_SIM", k.sim);
    {
      Control c;
      Login(c);
      c.sink().events.clear();
      Box("ring");
      Box("offhook");
      Box("onhook");
      auto ev = LineEvents(c.sink().LDEvents());
      EXPECT_EQ(CodesOf(ev), (Codes{{2, 1}, {1, k.notice}, {10, 1}, {7, 0}}));
      if (ev.size() > 1) {
        EXPECT_EQ(ev[1].sParam, k.text);
      }
    }
    if (!k.vocFolder) fs::rename(fs::u8path(BinDir() + "VocFile.aside"), voc, ec);
  }
}

// A host whose handler lets the box's next signal in (it pumps messages
// while the box reports) must see the signal win: the call it ended is not
// carried on, and the next call is seen.
TEST_F(TelephonyTest, SignalsLetInByAHandlerWinOverTheTransitionThatRaisedTheEvent) {
  struct {
    const char* name;
    std::string ini;
    std::pair<long, long> on;  // the handler of this event lets `inside` in
    const char* inside;
    std::vector<const char*> steps;
    Codes expect;
  } cases[] = {
      {"hang-up inside the prefix key's event", kExtensionLine, {8, 0}, "onhook",
       {"offhook", "dtmf 9", "ring"},
       {{5, 0}, {8, 0}, {7, 0}, {2, 1}}},
      {"hang-up inside the recording event", kDirectLine, {6, 0}, "onhook",
       {"ring", "offhook", "ring"},
       {{2, 1}, {6, 0}, {7, 0}, {2, 1}}},
      {"handset lifted inside the missed call's event", kDirectLine, {9, 1}, "offhook",
       {"ring", "wait 6400", "onhook"},
       {{2, 1}, {9, 1}, {6, 0}, {10, 1}, {7, 0}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WriteIniText(k.ini);
    Control c;
    Login(c);
    c.sink().events.clear();
    bool done = false;
    c.sink().onEvent = [&](const Event& e) {
      if (done || e.event != k.on.first || e.iParam != k.on.second) return;
      done = true;
      Box(k.inside);
    };
    for (const char* step : k.steps) {
      if (std::strncmp(step, "wait ", 5) == 0) PumpFor(DWORD(std::atoi(step + 5)));
      else Box(step);
    }
    c.sink().onEvent = nullptr;
    EXPECT_TRUE(done);
    EXPECT_EQ(CodesOf(c.sink().LDEvents()), k.expect);
    auto recording = reinterpret_cast<int32_t(__stdcall*)(uint32_t)>(
        GetProcAddress(GetModuleHandleW(L"QlinkUsb.dll"), "QS_IsRecording"));
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording(1), 0) << "no recording left running";
  }
}

TEST_F(TelephonyTest, BoxUnpluggedDuringAConversationEndsTheCallAndWaitsForTheBox) {
  Control c;
  Login(c);
  c.sink().events.clear();
  Box("ring");
  Box("offhook");
  Box("unplug");
  Box("ring");  // the box is not back: nothing to follow
  auto ev = LineEvents(c.sink().LDEvents());
  EXPECT_EQ(CodesOf(ev), (Codes{{2, 1}, {6, 0}, {10, 1}, {1, 100}, {7, 0}}));
  // The conversation is queued as at a hang-up and reaches the cloud.
  std::string guid;
  for (const auto& e : ev)
    if (e.event == evt::kTalk) guid = e.sParam.substr(e.sParam.find('|') + 1);
  ASSERT_FALSE(guid.empty());
  EXPECT_TRUE(PumpUntil([&] { return Cloud("GET", "/_test/calllogs").find(guid) != std::string::npos; }, 8000))
      << guid;
  // Plugged in again, the next call is followed.
  c.sink().events.clear();
  Box("plug");
  Box("ring");
  EXPECT_EQ(CodesOf(c.sink().LDEvents()), (Codes{{1, 101}, {2, 1}}));
}

TEST_F(TelephonyTest, DestroyingTheControlWhileRingingKeepsTheMissedCall) {
  {
    Control c;
    Login(c);
    // The cloud refuses call logs, so the entry stays queued and goes to
    // the backlog when the control goes.
    Cloud("POST", "/_test/fault", R"({"op":"1002","http_status":503,"count":-1})");
    Box("ring");
    Box("cid 13912345678");
  }  // destroyed while ringing
  std::string backlog = ReadFileBytes(BinDir() + "LDCallLogs.xml");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(backlog, m, std::regex(R"(<[^>]*CallerID="13912345678"[^>]*>)"))) << backlog;
  EXPECT_NE(m.str().find("TalkType=\"11\""), std::string::npos) << m.str();
  Cloud("POST", "/_test/reset", "{}");
  DeleteFileW(Bin(L"LDCallLogs.xml").c_str());
}

// A host may let the control go from inside any event it receives. Events
// that do not come from a method call of the host (a worker's answer, the
// box's signal, the tick) must still end with the object whole until the
// entry that raised them is done: OnDestroy comes, nothing crashes, and the
// next control works.
TEST_F(TelephonyTest, HostReleasingTheControlInsideAnEventEndsItCleanly) {
  struct Case {
    const char* name;
    long event;
    bool loginFirst;
    std::vector<const char*> box;
  } cases[] = {
      {"login answer (worker message)", evt::kLogin, false, {}},
      {"ring (the box's callback)", evt::kRing, true, {"ring"}},
      {"missed call (the tick)", evt::kMissed, true, {"ring", "cid 13912345678"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Control c;
    if (k.loginFirst) Login(c);
    bool released = false;
    c.sink().onEvent = [&](const Event& e) {
      if (e.id == lark::DISPID_EV_ONLDEVENT && e.event == k.event && !released) {
        released = true;
        c.Destroy();
      }
    };
    if (!k.loginFirst) {
      LONG started = 0;
      ASSERT_EQ(c->SetLogin(1, 1000001, B(L"123456").get(), &started), S_OK);
    }
    for (const char* command : k.box) Box(command);
    ASSERT_TRUE(PumpUntil([&] { return released; }, 8000));
    PumpFor(300);
    ASSERT_FALSE(c.sink().events.empty());
    EXPECT_EQ(c.sink().events.back().id, 205) << "OnDestroy last";
  }
  Control next;
  EXPECT_EQ(next->TestRun(0), S_OK);
  Cloud("POST", "/_test/reset", "{}");
  DeleteFileW(Bin(L"LDCallLogs.xml").c_str());
}

}  // namespace
