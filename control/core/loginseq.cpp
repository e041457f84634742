/*
 * Supervises one agent's login and logout against the cloud. A Begin call validates the input; a
 * caller that gets true sends the request and then calls LoginPending. The request ends either in
 * OnLoginAnswer or in a Supervise timeout. Answers carry a sequence number: one that does not
 * match loginSeq_ or logoutSeq_ is only logged, and leaves the pending flag alone. Supervise bumps
 * loginSeq_ on timeout, so an answer arriving afterwards counts as stale. LoggedOut clears the
 * agent and the state, which lets a later login begin.
 */
#include "control/core/loginseq.h"

#include "cloud/core/answer.h"
#include "common/core/strformat.h"

namespace lark::call {

namespace {

// Passwords never reach the log in clear.
std::string Masked(const std::string& password) { return password.empty() ? "" : "******"; }

}  // namespace

bool TLoginSequence::BeginAgentLogin(int32_t agentId, const std::string& password) {
  // Any non-empty password is logged as six asterisks, and an empty one as nothing.
  log_.WriteDetailLog(Format("SetLogin %d %s", int(agentId), Masked(password).c_str()));
  return BeginLogin("SetLogin", agentId, !password.empty());
}

bool TLoginSequence::BeginPartnerLogin(const std::string& partnerId, const std::string& partnerPassword,
                                       int32_t agentId) {
  log_.WriteDetailLog(Format("PartnerLogin PartnerID:%s PSW:%s AgentID:%d", partnerId.c_str(),
                             Masked(partnerPassword).c_str(), int(agentId)));
  // A partner login needs both the partner ID and its password. The agent ID is checked in
  // BeginLogin.
  return BeginLogin("PartnerLogin", agentId, !partnerId.empty() && !partnerPassword.empty());
}

bool TLoginSequence::BeginLogin(const char* method, int32_t agentId, bool inputOk) {
  // While the state is 1000, a repeated login is refused before agentId_ is touched.
  if (state_ == login::kAccepted) {
    log_.WriteLog(Format("%s 工号:%d 已经登录，状态：%d, 不要重复登录", method, int(agentId), int(state_)));
    return false;
  }
  // The ID is kept even when the check below rejects it, so later log lines show the attempted
  // agent.
  agentId_ = agentId;
  if (agentId <= 0 || !inputOk) {
    log_.WriteLog("SetLogin 错误：工号或密码格式不对");
    return false;
  }
  return true;
}

void TLoginSequence::LoginPending(int64_t nowMs) {
  pending_ = true;
  pendingSince_ = nowMs;
}

TLoginAnswer TLoginSequence::OnLoginAnswer(int32_t seq, const std::string& text) {
  TLoginAnswer r;
  const TJsonAnswer answer(text);
  r.state = answer.State();
  r.guid = answer.Raw("GUID");
  // The field scan runs only for non-empty text that is not JSON. Empty text keeps what the JSON
  // reader gave.
  if (!answer.IsJson() && !text.empty()) {
    // A cloud whose answer is not strict JSON still logs the agent in: the
    // two fields the login needs are found by the field scan.
    r.state = ReadAnswerState(text).state;
    r.guid = ScanAnswerField(text, "GUID").value_or("");
    log_.WriteLog("登录应答不是有效的 JSON, 按字段查找读取 State 与 GUID");
  }
  // Logged before the sequence check, so stale answers also reach the detail log.
  log_.WriteDetailLog(Format("登录验证结果解析:%s UserID:%d GUID:%s State:%d", text.c_str(), int(agentId_),
                             r.guid.c_str(), r.state));
  // A stale answer returns its parsed state and GUID, but without marking it current or accepted,
  // and leaves pending_ set.
  if (seq != loginSeq_) {
    log_.WriteLog("hLogin过期。这个 LOGIN 的返回是上次登录的结果");
    return r;
  }
  pending_ = false;
  r.current = true;
  r.accepted = r.state == login::kAccepted;
  return r;
}

std::optional<TLoginTimeout> TLoginSequence::Supervise(int64_t nowMs) {
  // The timeout fires only once strictly more than kLoginAnswerTimeoutMs has passed since
  // LoginPending. It fires once, because pending_ is cleared.
  if (!pending_ || nowMs - pendingSince_ <= kLoginAnswerTimeoutMs) return std::nullopt;
  pending_ = false;
  // The answer will never be acted on now: a late one is stale.
  ++loginSeq_;
  log_.WriteLog(Format("登录超时: 工号 %d 180 秒内没有应答", int(agentId_)));
  return TLoginTimeout{};
}

TLogoutAnswer TLoginSequence::OnLogoutAnswer(int32_t seq, const std::string& text) {
  TLogoutAnswer r;
  // A stale logout answer is rejected before any parsing, unlike the login answer.
  if (seq != logoutSeq_) {
    log_.WriteLog("hLogin过期。这个 LOGOUT 的返回是上次登出的结果");
    return r;
  }
  const TAnswerState read = ReadAnswerState(text);
  if (!read.json && !text.empty()) log_.WriteLog("登出应答不是有效的 JSON, 按字段查找读取 State");
  log_.WriteDetailLog(Format("登出结果:%s UserID:%d State:%d", text.c_str(), int(agentId_), read.state));
  r.current = true;
  r.agentId = agentId_;
  r.state = read.state;
  r.accepted = read.state == login::kAccepted;
  return r;
}

void TLoginSequence::LoggedOut() {
  // Resetting state_ lifts BeginLogin's refusal for a repeated login.
  agentId_ = -1;
  state_ = 0;
}

}  // namespace lark::call
