// The control and the cloud end to end: agent login and logout against the
// reference cloud (answers, faults, stale answers), and the caller
// information of an incoming call.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "cloud/win/http.h"
#include "control/core/ldevents.h"
#include "tests/wine/host/refcloud_client.h"
#include "tests/wine/host/testhost.h"

using namespace testhost;

namespace evt = lark::call::ev;

namespace {

std::string Cloud(const char* method, const char* path, const std::string& body = "") {
  return testhost::CloudAt(18081, method, path, body);
}

void Fault(const std::string& json) { Cloud("POST", "/_test/fault", json); }

// Log text written after `mark` (the log's length when it was taken); the
// log file may hold lines of earlier controls of the same second.
std::string LogSince(size_t mark) {
  std::string t = NewestLogText();
  return t.size() > mark ? t.substr(mark) : std::string();
}

std::vector<Event> Of(const std::vector<Event>& ev, long code) {
  std::vector<Event> r;
  for (const auto& e : ev)
    if (e.event == code) r.push_back(e);
  return r;
}

class CloudLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RegisterControl(), S_OK); }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    SetEnvironmentVariableW(L"QLINKUSB_SIM", L"pipe=off;ready=inside");
    WriteIni("[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=18081\r\nEnableLog=1\r\n");
    // A child host leaves the cloud and the backlogs as its parent set them.
    if (GetEnvironmentVariableW(L"LARKDIAL_CHILD_HOST", nullptr, 0)) return;
    Cloud("POST", "/_test/reset", "{}");
    for (const wchar_t* f : {L"LDCallLogs.xml", L"LDVocRecords.xml", L"LDCallLogs.journal", L"LDVocRecords.journal",
                             L"LDCallLogs.failed.xml", L"LDVocRecords.failed.xml"})
      DeleteFileW((BinDirW() + f).c_str());
  }
  void TearDown() override {
    Cloud("POST", "/_test/reset", "{}");
    SetEnvironmentVariableW(L"QLINKUSB_SIM", nullptr);
    DeleteFileW((BinDirW() + L"Larkdial.ini").c_str());
    OleUninitialize();
  }
  static void WriteIni(const std::string& text) {
    std::ofstream f(std::filesystem::u8path(BinDir() + "Larkdial.ini"), std::ios::binary | std::ios::trunc);
    f << text;
  }
  static LONG SetLogin(Control& c, LONG agent, const wchar_t* pwd) {
    const lark::UniqueBstr p(SysAllocString(pwd));
    LONG started = 0;
    EXPECT_EQ(c->SetLogin(1, agent, p.get(), &started), S_OK);
    return started;
  }
  static bool WaitFor(Control& c, long code, size_t count, DWORD ms = 6000) {
    return PumpUntil([&] { return Of(c.sink().LDEvents(), code).size() >= count; }, ms);
  }
};

TEST_F(CloudLinkTest, LoginAnswersReachTheHostAsEvent11) {
  struct Case {
    const char* name;
    const char* fault;  // armed for the login request, or null
    const wchar_t* pwd;
    long state;
    const char* text;  // found in the event's text
  } cases[] = {
      {"success", nullptr, L"123456", 1000, "\"State\""},
      {"wrong password", nullptr, L"654321", 1005, "\"State\""},
      {"cloud answers 1005", R"({"op":"1000","state":1005})", L"123456", 1005, "\"State\""},
      // A page instead of JSON (a proxy's or a maintenance page): no fields, so State -1,
      // and the host still gets the text to show.
      {"not JSON", R"({"op":"1000","body":"<html><body>Service Unavailable</body></html>"})", L"123456", -1,
       "<html><body>Service Unavailable</body></html>"},
      // An acceptance that is not strict JSON (a raw line break inside a text) still logs in.
      {"not strict JSON", R"({"op":"1000","body":"{\"State\":1000,\"GUID\":\"{5A1F}\",\"Msg\":\"a\nb\"}"})",
       L"123456", 1000, "\"GUID\":\"{5A1F}\""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Cloud("POST", "/_test/reset", "{}");
    if (k.fault) Fault(k.fault);
    Control c;
    EXPECT_EQ(SetLogin(c, 1000001, k.pwd), 1);
    ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
    auto ev = Of(c.sink().LDEvents(), evt::kLogin);
    EXPECT_EQ(ev[0].iParam, k.state);
    EXPECT_NE(ev[0].sParam.find(k.text), std::string::npos) << ev[0].sParam;
    // Only a successful answer logs the agent in: a second login is then refused.
    EXPECT_EQ(SetLogin(c, 1000001, L"123456"), k.state == 1000 ? 0 : 1);
  }
  // The request the cloud received: key, code, agent, password digest.
  std::string got = Cloud("GET", "/_test/received");
  EXPECT_NE(got.find("M=1000&AgentID=1000001&PWD=E10ADC3949BA59ABBE56E057F20F883E&AppId=1&r="),
            std::string::npos);
  // The password never reaches the log in clear.
  EXPECT_EQ(NewestLogText().find("SetLogin 1000001 123456"), std::string::npos);
}

TEST_F(CloudLinkTest, FailedExchangesRaiseNothingAndAreLogged) {
  struct Case {
    const char* name;
    const char* fault;
  } cases[] = {
      {"HTTP 500", R"({"op":"1000","http_status":500})"},
      {"dropped connection", R"({"op":"1000","drop":true})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Cloud("POST", "/_test/reset", "{}");
    Fault(k.fault);
    Control c;
    const size_t mark = NewestLogText().size();
    EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
    // Either an answer or the worker's failure line, whichever comes.
    PumpUntil([&] { return !Of(c.sink().LDEvents(), evt::kLogin).empty() ||
                           LogSince(mark).find("登录操作异常<-1>") != std::string::npos; },
              8000);
    auto ev = Of(c.sink().LDEvents(), evt::kLogin);
    if (std::string(k.name) == "HTTP 500") {
      // Any status other than 200 is a completed exchange with no answer.
      ASSERT_EQ(ev.size(), 1u);
      EXPECT_EQ(ev[0].iParam, -1);
      EXPECT_EQ(ev[0].sParam, "");
    } else {
      EXPECT_TRUE(ev.empty());
      EXPECT_NE(LogSince(mark).find("登录操作异常<-1>"), std::string::npos);
    }
  }
}

TEST_F(CloudLinkTest, UnreachableCloudIsLoggedNotRaised) {
  {
    WriteIni("[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=1\r\n");
    Control c;
    const size_t mark = NewestLogText().size();
    EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
    EXPECT_TRUE(PumpUntil([&] { return LogSince(mark).find("登录操作异常<-1>") != std::string::npos; }, 8000));
    EXPECT_TRUE(Of(c.sink().LDEvents(), evt::kLogin).empty());
  }
}

TEST_F(CloudLinkTest, OnlyTheLatestOfTwoQuickLoginsCounts) {
  Control c;
  Fault(R"({"op":"1000","delay_ms":800,"count":1})");
  EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
  EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
  ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
  // The slow first answer arrives last and is stale.
  EXPECT_TRUE(PumpUntil(
      [] { return NewestLogText().find("hLogin过期。这个 LOGIN 的返回是上次登录的结果") != std::string::npos; }, 8000));
  EXPECT_EQ(Of(c.sink().LDEvents(), evt::kLogin).size(), 1u);
  // Logged in now: a further login is refused without a request.
  EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 0);
  EXPECT_NE(NewestLogText().find("SetLogin 工号:1000001 已经登录，状态：1000, 不要重复登录"), std::string::npos);
}

TEST_F(CloudLinkTest, PartnerLoginIsAnsweredLikeAnAgentLogin) {
  struct Case {
    const wchar_t* partner;
    const wchar_t* pwd;
    long state;
  } cases[] = {{L"10000", L"123456", 1000}, {L"10000", L"bad", 1005}, {L"99999", L"123456", 1005}};
  for (const auto& k : cases) {
    Control c;
    const lark::UniqueBstr id(SysAllocString(k.partner)), pw(SysAllocString(k.pwd));
    LONG started = 0;
    EXPECT_EQ(c->PartnerLogin(id.get(), pw.get(), 1000001, &started), S_OK);
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
    EXPECT_EQ(Of(c.sink().LDEvents(), evt::kLogin)[0].iParam, k.state);
  }
  EXPECT_NE(Cloud("GET", "/_test/received").find("M=1010&AgentID=1000001&PartnerID=10000&PSW="), std::string::npos);
  // Empty partner data starts nothing.
  Control c;
  const lark::UniqueBstr empty("");
  LONG started = 7;
  EXPECT_EQ(c->PartnerLogin(empty.get(), empty.get(), 1000001, &started), S_OK);
  EXPECT_EQ(started, 0);
}

TEST_F(CloudLinkTest, LogoutAnswerIsEvent12AndEndsTheLogin) {
  Control c;
  EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
  ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
  LONG started = 7;
  EXPECT_EQ(c->SetLogout(1000002, &started), S_OK);
  EXPECT_EQ(started, 0) << "another agent: nothing to do";
  EXPECT_EQ(c->SetLogout(1000001, &started), S_OK);
  EXPECT_EQ(started, 1);
  ASSERT_TRUE(WaitFor(c, evt::kLogout, 1));
  auto ev = Of(c.sink().LDEvents(), evt::kLogout);
  EXPECT_EQ(ev[0].iParam, 1000001);
  EXPECT_EQ(ev[0].sParam, "1000");
  // The GUID went back to the cloud as it came (a JSON string).
  std::string got = Cloud("GET", "/_test/received");
  EXPECT_NE(got.find("M=1004&AgentID=1000001&AppId=100&r="), std::string::npos);
  EXPECT_NE(got.find("&Guid=%22%7B"), std::string::npos);
  // Logged out: a new login is allowed again.
  EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
}

TEST_F(CloudLinkTest, IncomingCallOfAPhoneBookEntryGetsItsCallerInformation) {
  Control c;
  EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
  ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
  HMODULE box = GetModuleHandleW(L"QlinkUsb.dll");
  ASSERT_NE(box, nullptr);
  auto cmd = reinterpret_cast<int32_t(__stdcall*)(const char*)>(GetProcAddress(box, "QS_Command"));
  cmd("ring");
  cmd("cid 13800138000");
  ASSERT_TRUE(WaitFor(c, evt::kCallerInfo, 1));
  auto info = Of(c.sink().LDEvents(), evt::kCallerInfo)[0];
  EXPECT_NE(info.sParam.find("王建国"), std::string::npos) << info.sParam;
  // The alert window shows the caller's name and company.
  HWND alert = FindWindowW(nullptr, L"岚拓电话助理");
  ASSERT_NE(alert, nullptr);
  struct Texts {
    static BOOL CALLBACK Each(HWND h, LPARAM l) {
      wchar_t t[256] = {};
      GetWindowTextW(h, t, 256);
      *reinterpret_cast<std::wstring*>(l) += std::wstring(t) + L"\n";
      return TRUE;
    }
  };
  std::wstring shown;
  EnumChildWindows(alert, Texts::Each, reinterpret_cast<LPARAM>(&shown));
  EXPECT_NE(shown.find(L"王建国"), std::wstring::npos) << Utf8(shown);
  EXPECT_NE(shown.find(L"深圳华南五金贸易有限公司"), std::wstring::npos) << Utf8(shown);
  std::string got = Cloud("GET", "/_test/received");
  EXPECT_NE(got.find("M=1001&AgentID=1000001&TeleNumber=13800138000&Guid=%22%7B"), std::string::npos);
  cmd("onhook");
  PumpFor(200);
}

TEST_F(CloudLinkTest, DestroyingTheControlDuringAConversationKeepsTheCall) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(BinDir() + "VocFile"), ec);
  std::string guid;
  {
    Control c;
    EXPECT_EQ(SetLogin(c, 1000001, L"123456"), 1);
    ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
    // The cloud stops answering call logs, so the entry stays queued.
    Fault(R"({"op":"1002","http_status":503,"count":-1})");
    HMODULE box = GetModuleHandleW(L"QlinkUsb.dll");
    ASSERT_NE(box, nullptr);
    auto cmd = reinterpret_cast<int32_t(__stdcall*)(const char*)>(GetProcAddress(box, "QS_Command"));
    cmd("ring");
    cmd("offhook");
    ASSERT_TRUE(WaitFor(c, evt::kTalk, 1));
    const auto talk = Of(c.sink().LDEvents(), evt::kTalk)[0].sParam;
    guid = talk.substr(talk.find('|') + 1);
  }  // destroyed mid-call
  std::string backlog = ReadFileBytes(BinDir() + "LDCallLogs.xml");
  EXPECT_NE(backlog.find(guid), std::string::npos) << backlog;
  DeleteFileW((BinDirW() + L"LDCallLogs.xml").c_str());
}

// The child side of the killed-host test: a host that ends a call while
// the cloud refuses call logs, then waits to be killed.
TEST_F(CloudLinkTest, ChildHostEndsACallAndWaitsToBeKilled) {
  wchar_t flag[8] = {};
  if (!GetEnvironmentVariableW(L"LARKDIAL_CHILD_HOST", flag, 8)) GTEST_SKIP() << "only as the child of KilledHost";
  Control c;
  ASSERT_EQ(SetLogin(c, 1000001, L"123456"), 1);
  ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
  auto cmd = reinterpret_cast<int32_t(__stdcall*)(const char*)>(
      GetProcAddress(GetModuleHandleW(L"QlinkUsb.dll"), "QS_Command"));
  cmd("ring");
  cmd("cid 02087654321");
  cmd("offhook");
  ASSERT_TRUE(WaitFor(c, evt::kTalk, 1));
  PumpFor(300);
  cmd("onhook");
  PumpFor(24 * 3600 * 1000);  // until killed
}

TEST_F(CloudLinkTest, CallsQueuedByAKilledHostReachTheCloudOnceAfterRestart) {
  // The cloud refuses call logs while the first host runs.
  Fault(R"({"op":"1002","http_status":503,"count":-1})");
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring cmdline = std::wstring(L"\"") + exe + L"\" --gtest_filter=*ChildHostEndsACall*";
  SetEnvironmentVariableW(L"LARKDIAL_CHILD_HOST", L"1");
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, &cmdline[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableW(L"LARKDIAL_CHILD_HOST", nullptr);
  // The call log is in the journal as soon as it is queued.
  const std::string backlog = BinDir() + "LDCallLogs.journal";
  bool queued = PumpUntil([&] { return ReadFileBytes(backlog).find("02087654321") != std::string::npos; }, 20000);
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  ASSERT_TRUE(queued);
  // The cloud is back; a new host sends what the killed one left.
  Cloud("POST", "/_test/reset", "{\"keep_data\":true}");
  Control c;
  ASSERT_EQ(SetLogin(c, 1000001, L"123456"), 1);
  ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
  ASSERT_TRUE(PumpUntil([&] { return Cloud("GET", "/_test/calllogs").find("02087654321") != std::string::npos; },
                        10000));
  PumpFor(500);
  std::string logs = Cloud("GET", "/_test/calllogs");
  EXPECT_NE(logs.find("\"receive_count\":1"), std::string::npos) << logs;
  // The call records page lists it.
  std::string page = Cloud("GET", "/Modules/Dvs/TalkList.aspx?buid=10000&agentid=1000001");
  EXPECT_NE(page.find("02087654321"), std::string::npos);
}

TEST_F(CloudLinkTest, CallRecordsPagesListTheCallWithItsRecordingAndTheMissedCall) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(BinDir() + "VocFile"), ec);
  Control c;
  ASSERT_EQ(SetLogin(c, 1000001, L"123456"), 1);
  ASSERT_TRUE(WaitFor(c, evt::kLogin, 1));
  auto cmd = reinterpret_cast<int32_t(__stdcall*)(const char*)>(
      GetProcAddress(GetModuleHandleW(L"QlinkUsb.dll"), "QS_Command"));
  cmd("ring");
  cmd("cid 01062345678");
  cmd("offhook");
  PumpFor(400);
  cmd("onhook");
  cmd("ring");
  cmd("cid 18612345678");
  ASSERT_TRUE(WaitFor(c, evt::kMissed, 1, 9000));
  const char* talk = "/Modules/Dvs/TalkList.aspx?buid=10000&agentid=1000001";
  ASSERT_TRUE(PumpUntil([&] { return Cloud("GET", talk).find("<audio") != std::string::npos; }, 10000));
  std::string page = Cloud("GET", talk);
  EXPECT_NE(page.find("01062345678"), std::string::npos);
  EXPECT_NE(page.find("/VocFiles/"), std::string::npos);
  const char* missed = "/Modules/Dvs/MissCall.aspx?buid=10000&agentid=1000001";
  EXPECT_TRUE(PumpUntil([&] { return Cloud("GET", missed).find("18612345678") != std::string::npos; }, 10000));
}

TEST_F(CloudLinkTest, AHungServerNeverHoldsUpTheHost) {
  Control* c = new Control();
  Fault(R"({"op":"*","hang":true,"count":-1})");
  EXPECT_EQ(SetLogin(*c, 1000001, L"123456"), 1);
  PumpFor(300);
  DWORD start = GetTickCount();
  delete c;  // the last control: its requests are cancelled
  EXPECT_LT(GetTickCount() - start, 3000u);
  Cloud("POST", "/_test/reset", "{}");
}

}  // namespace
