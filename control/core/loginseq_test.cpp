// The login sequence, one table row per case: a list of inputs (requests,
// worker starts, answers tagged with a request number, ticks) and what came
// out of each, plus the log lines and the session at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/core/strformat.h"
#include "control/core/loginseq.h"

namespace lark::call {
namespace {

// Table-driven tests of TLoginSequence: each Case runs its inputs in order through Feed on one
// fresh sequence, and Feed turns each call's result into a short text. The outputs, the plain log
// lines, and the final State() and AgentId() are then compared. Log keeps both log kinds in one
// list, with "P " for WriteLog and "D " for WriteDetailLog, so a test can keep just the plain
// lines or check detail lines by position. A separate test checks that passwords never reach the
// log.
struct Log final : ICallLog {
  std::vector<std::string> lines;
  void WriteLog(const std::string& line) override { lines.push_back("P " + line); }
  void WriteDetailLog(const std::string& line) override { lines.push_back("D " + line); }
};

// One input. Login/Partner/Logout ask and, when sent, tag the request with
// the next number and (unless `noWorker`) start its worker at `ms`.
struct In {
  enum Kind { Login, Partner, Logout, LoginAnswer, LogoutAnswer, Tick, DeviceStart, LogoutDone } kind;
  int32_t agent = 0;
  std::string text;  // password, or the answer
  int32_t seq = 0;   // answers: the request number they carry
  int64_t ms = 0;
  std::string partner;
  bool noWorker = false;
};

// The aggregate leaves partner empty and noWorker false, so a sent login's worker starts at `ms`
// and is supervised.
In Login(int32_t agent, std::string pwd, int64_t ms = 0) { return {In::Login, agent, std::move(pwd), 0, ms}; }
In Partner(std::string id, std::string pwd, int32_t agent) {
  // The agent id comes from the third argument; BadInputIsRefusedButTakesTheAgent ends with agent
  // 8004 even though all four inputs were refused.
  In i{In::Partner, agent, std::move(pwd)};
  i.partner = std::move(id);
  return i;
}
In Logout(int32_t agent) { return {In::Logout, agent}; }
In Answer(int32_t seq, std::string text) { return {In::LoginAnswer, 0, std::move(text), seq}; }
In OutAnswer(int32_t seq, std::string text) { return {In::LogoutAnswer, 0, std::move(text), seq}; }
In Tick(int64_t ms) { return {In::Tick, 0, {}, 0, ms}; }
In Started() { return {In::DeviceStart}; }
In Out() { return {In::LogoutDone}; }

// What each input gave, as text: "send 1", "refused", "login 2 current state 1000 guid \"g\" accepted",
// "timeout 3 [3]", "logout 8001 1000 accepted", "stale", "-".
std::string Feed(TLoginSequence& s, const In& in) {
  switch (in.kind) {
    case In::Login:
    case In::Partner:
    case In::Logout: {
      const bool send = in.kind == In::Login     ? s.BeginAgentLogin(in.agent, in.text)
                        : in.kind == In::Partner ? s.BeginPartnerLogin(in.partner, in.text, in.agent)
                                                 : s.BeginLogout(in.agent);
      if (!send) return "refused";
      // Login and logout have separate counters, so in LogoutOnlyOfTheAgentLoggedIn the first
      // logout also reads "send 1".
      const int32_t seq = in.kind == In::Logout ? s.NextLogoutSeq() : s.NextLoginSeq();
      // Only logins are supervised. With noWorker set, LoginPending is never called, so the tick
      // at 500000 still gives "-".
      if (in.kind != In::Logout && !in.noWorker) s.LoginPending(in.ms);
      return Format("send %d", seq);
    }
    case In::LoginAnswer: {
      const TLoginAnswer a = s.OnLoginAnswer(in.seq, in.text);
      // A stale answer still shows its GUID, because the GUID is handed on whether or not the
      // answer is current.
      if (!a.current) return "stale guid " + a.guid;
      return Format("login %d guid %s%s", a.state, a.guid.c_str(), a.accepted ? " accepted" : "");
    }
    case In::LogoutAnswer: {
      const TLogoutAnswer a = s.OnLogoutAnswer(in.seq, in.text);
      if (!a.current) return "stale";
      return Format("logout %d %d%s", a.agentId, a.state, a.accepted ? " accepted" : "");
    }
    case In::Tick: {
      const auto t = s.Supervise(in.ms);
      // The timeout needs more than kLoginAnswerTimeoutMs. A login started at 1000 gives "-" at
      // 181000 (exactly 180000 elapsed), a timeout at 181001, and "-" again at 400000 because it
      // fires only once.
      return t ? Format("timeout %d [%s]", t->iParam, t->sParam.c_str()) : "-";
    }
    case In::DeviceStart: s.LoggedIn(); return "-";
    case In::LogoutDone: s.LoggedOut(); return "-";
  }
  // Reached only for a kind value outside the enum, since every listed kind returns inside the
  // switch.
  return "?";
}

// The GUID comes back with its quotation marks kept, so outputs read guid "g-1".
const char kOk[] = R"({"State":1000,"GUID":"g-1"})";

struct Case {
  const char* name;
  std::vector<In> inputs;
  std::vector<std::string> outputs;
  // An empty list skips the log check. A non-empty list must match every plain line in order,
  // which makes it a check that no other plain line was written.
  std::vector<std::string> logs;  // plain lines only ("P ..."); empty: not checked
  int32_t state;                  // at the end
  int32_t agent;
};

// In PartnerLoginSharesTheNumbering the partner login takes number 2, so only Answer(2) is
// current. State stays -1 because no device start follows the accepted answer.
const Case kCases[] = {
    {"AcceptedLogin",
     {Login(8001, "pw"), Answer(1, kOk), Started()},
     {"send 1", R"(login 1000 guid "g-1" accepted)", "-"},
     {},
     1000, 8001},
    {"RefusedLoginKeepsTheSessionOut",
     {Login(8001, "pw"), Answer(1, R"({"State":1003,"GUID":""})")},
     {"send 1", R"(login 1003 guid "")"},
     {},
     -1, 8001},
    {"BadInputIsRefusedButTakesTheAgent",
     {Login(0, "pw"), Login(8002, ""), Partner("", "x", 8003), Partner("p", "", 8004)},
     {"refused", "refused", "refused", "refused"},
     {"P SetLogin 错误：工号或密码格式不对", "P SetLogin 错误：工号或密码格式不对",
      "P SetLogin 错误：工号或密码格式不对", "P SetLogin 错误：工号或密码格式不对"},
     -1, 8004},
    {"AlreadyLoggedInIsRefusedAndKeepsTheAgent",
     {Login(8001, "pw"), Answer(1, kOk), Started(), Login(9000, "pw"), Partner("p", "x", 9001)},
     {"send 1", R"(login 1000 guid "g-1" accepted)", "-", "refused", "refused"},
     {"P SetLogin 工号:9000 已经登录，状态：1000, 不要重复登录",
      "P PartnerLogin 工号:9001 已经登录，状态：1000, 不要重复登录"},
     1000, 8001},
    {"AnswerOfAnEarlierLoginIsStaleButHandsOnItsGuid",
     {Login(8001, "pw"), Login(8001, "pw2"), Answer(1, kOk), Answer(2, R"({"State":1000,"GUID":"g-2"})")},
     {"send 1", "send 2", R"(stale guid "g-1")", R"(login 1000 guid "g-2" accepted)"},
     {"P hLogin过期。这个 LOGIN 的返回是上次登录的结果"},
     -1, 8001},
    {"PartnerLoginSharesTheNumbering",
     {Login(8001, "pw"), Partner("p1", "secret", 8001), Answer(2, kOk)},
     {"send 1", "send 2", R"(login 1000 guid "g-1" accepted)"},
     {},
     -1, 8001},
    {"AnswerThatIsNotJsonIsScanned",
     {Login(8001, "pw"), Answer(1, "{\"State\":1000,\"GUID\":\"a\nb\"}")},
     {"send 1", "login 1000 guid \"a\nb\" accepted"},
     {"P 登录应答不是有效的 JSON, 按字段查找读取 State 与 GUID"},
     -1, 8001},
    {"EmptyAnswerIsAFailedLoginWithoutTheScanLine",
     {Login(8001, "pw"), Answer(1, "")},
     {"send 1", "login -1 guid "},
     {},
     -1, 8001},
    {"LoginWithoutAnswerTimesOutOnceAfter180Seconds",
     {Login(8001, "pw", 1000), Tick(181000), Tick(181001), Tick(400000), Answer(1, kOk)},
     {"send 1", "-", "timeout 3 [3]", "-", R"(stale guid "g-1")"},
     {"P 登录超时: 工号 8001 180 秒内没有应答", "P hLogin过期。这个 LOGIN 的返回是上次登录的结果"},
     -1, 8001},
    {"AnswerEndsTheSupervision",
     {Login(8001, "pw", 0), Answer(1, R"({"State":1003})"), Tick(500000)},
     {"send 1", "login 1003 guid ", "-"},
     {},
     -1, 8001},
    {"LoginWhoseWorkerDidNotStartIsNotSupervised",
     {In{In::Login, 8001, "pw", 0, 0, {}, true}, Tick(500000)},
     {"send 1", "-"},
     {},
     -1, 8001},
    {"LogoutOnlyOfTheAgentLoggedIn",
     {Logout(8001), Login(8001, "pw"), Answer(1, kOk), Logout(8001), Started(), Logout(8002), Logout(8001)},
     {"refused", "send 1", R"(login 1000 guid "g-1" accepted)", "refused", "-", "refused", "send 1"},
     {},
     1000, 8001},
    {"AcceptedLogoutResetsTheSession",
     {Login(8001, "pw"), Answer(1, kOk), Started(), Logout(8001), OutAnswer(1, R"({"State":1000})"), Out(),
      Logout(8001), Login(8001, "pw")},
     {"send 1", R"(login 1000 guid "g-1" accepted)", "-", "send 1", "logout 8001 1000 accepted", "-", "refused",
      "send 2"},
     {},
     0, 8001},
    {"RefusedLogoutKeepsTheSession",
     {Login(8001, "pw"), Answer(1, kOk), Started(), Logout(8001), OutAnswer(1, "{\"State\":1001,}")},
     {"send 1", R"(login 1000 guid "g-1" accepted)", "-", "send 1", "logout 8001 1001"},
     {"P 登出应答不是有效的 JSON, 按字段查找读取 State"},
     1000, 8001},
    {"AnswerOfAnEarlierLogoutIsStale",
     {Login(8001, "pw"), Answer(1, kOk), Started(), Logout(8001), Logout(8001), OutAnswer(1, R"({"State":1000})")},
     {"send 1", R"(login 1000 guid "g-1" accepted)", "-", "send 1", "send 2", "stale"},
     {"P hLogin过期。这个 LOGOUT 的返回是上次登出的结果"},
     1000, 8001},
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LoginSequenceCase : public testing::TestWithParam<Case> {};

TEST_P(LoginSequenceCase, Outputs) {
  const Case& c = GetParam();
  Log log;
  TLoginSequence s(log);
  std::vector<std::string> got;
  // One object carries all the inputs, so request numbers, the agent and the login state build up
  // across the case.
  for (const In& in : c.inputs) got.push_back(Feed(s, in));
  EXPECT_EQ(got, c.outputs);
  if (!c.logs.empty()) {
    std::vector<std::string> plain;
    for (const auto& l : log.lines)
      if (l.rfind("P ", 0) == 0) plain.push_back(l);
    EXPECT_EQ(plain, c.logs);
  }
  EXPECT_EQ(s.State(), c.state);
  EXPECT_EQ(s.AgentId(), c.agent);
}

// Test names are taken from Case::name, so each name must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Table, LoginSequenceCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(LoginSequence, PasswordsAreMaskedInTheDetailLog) {
  Log log;
  TLoginSequence s(log);
  s.BeginAgentLogin(8001, "secret");
  s.BeginPartnerLogin("p1", "hidden", 8001);
  // The empty password is refused, yet its detail line is still written, with an empty field and a
  // trailing space.
  s.BeginAgentLogin(8001, "");
  // The indices assume that the first two calls (both sent) each write exactly one detail line and
  // no plain line, and that the refused third call writes its detail line before its plain
  // refusal.
  EXPECT_EQ(log.lines[0], "D SetLogin 8001 ******");
  EXPECT_EQ(log.lines[1], "D PartnerLogin PartnerID:p1 PSW:****** AgentID:8001");
  EXPECT_EQ(log.lines[2], "D SetLogin 8001 ");
  // Every line, including the refusal's plain line, is checked for the raw passwords.
  for (const auto& l : log.lines) {
    EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    EXPECT_EQ(l.find("hidden"), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace lark::call
