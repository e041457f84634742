// The agent's login and logout as the control sequences them: the request
// numbers that tell a current answer from a stale one, the refusals (already
// logged in, bad input, logout of another agent), the reading of the
// answers, the supervision of a login that never answers, and the reset
// after a logout.
//
// Contract
//  * Pure: no Windows header. The control builds the request addresses,
//    starts the workers, hands their answers in here with the number the
//    request was tagged with, and carries out what comes back (hand on the
//    GUID, raise the event, start the device, forget the GUID).
//  * One input at a time, on the control's window thread; the object
//    never calls out except into its log.
//  * Times are milliseconds of a monotonic clock that the caller reads
//    (GetTickCount64 on Windows).
//  * Text is UTF-8. Log lines go to the ICallLog given at construction,
//    which must outlive the object.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "control/core/callports.h"
#include "control/core/ldevents.h"

namespace lark::call {

// A login without any answer ends after this long.
inline constexpr int64_t kLoginAnswerTimeoutMs = 180000;

// The answer to a login request.
struct TLoginAnswer {
  // The login GUID as the answer gives it (JSON text, quotation marks
  // kept), handed to the requests whether or not the answer is current.
  std::string guid;
  // False: the answer belongs to an earlier login; nothing else follows.
  bool current = false;
  // Event 11's iParam (sParam is the answer's text).
  int32_t state = -1;
  // The agent is in: the device starts after the event (LoggedIn).
  bool accepted = false;
};

// The answer to a logout request.
struct TLogoutAnswer {
  // False: the answer belongs to an earlier logout; nothing follows.
  bool current = false;
  // Event 12: iParam agentId, sParam the state as decimal text.
  int32_t agentId = 0;
  int32_t state = -1;
  // The agent is out: after the event the GUID is forgotten and LoggedOut
  // resets the session.
  bool accepted = false;
};

// Event 11 of a login that timed out.
struct TLoginTimeout {
  int32_t iParam = login::kTimedOut;
  std::string sParam = std::to_string(login::kTimedOut);
};

class TLoginSequence {
 public:
  explicit TLoginSequence(ICallLog& log) : log_(log) {}

  // SetLogin: true when the request is to be sent. Refused while logged in
  // (nothing changes) or for an agent id <= 0 or an empty password (the
  // agent id is still taken).
  bool BeginAgentLogin(int32_t agentId, const std::string& password);
  // PartnerLogin: the same, with the partner's id and password both needed.
  bool BeginPartnerLogin(const std::string& partnerId, const std::string& partnerPassword, int32_t agentId);
  // The number to tag the login request with; every earlier login's answer
  // is stale from now on.
  int32_t NextLoginSeq() { return ++loginSeq_; }
  // The login request's worker started at `nowMs`: supervised from now on.
  void LoginPending(int64_t nowMs);
  // A login answer tagged with `seq`.
  TLoginAnswer OnLoginAnswer(int32_t seq, const std::string& text);
  // The device start after an accepted login: the agent counts as logged
  // in from here (the call machine and the refusals read it).
  void LoggedIn() { state_ = login::kAccepted; }

  // The 100 ms tick: a login pending for more than kLoginAnswerTimeoutMs
  // times out once; its answer is stale from then on.
  std::optional<TLoginTimeout> Supervise(int64_t nowMs);

  // SetLogout: true when the request is to be sent (logged in as that
  // agent); nothing is logged otherwise.
  bool BeginLogout(int32_t agentId) const { return state_ == login::kAccepted && agentId == agentId_; }
  int32_t NextLogoutSeq() { return ++logoutSeq_; }
  TLogoutAnswer OnLogoutAnswer(int32_t seq, const std::string& text);
  // After an accepted logout's event.
  void LoggedOut();

  // 1000 while logged in, -1 before any login, 0 after a logout.
  int32_t State() const { return state_; }
  // The agent of the latest login attempt (-1 after a logout).
  int32_t AgentId() const { return agentId_; }
  bool Pending() const { return pending_; }

 private:
  // The checks both logins share; `method` names the request in the log.
  bool BeginLogin(const char* method, int32_t agentId, bool inputOk);

  ICallLog& log_;
  int32_t state_ = -1;
  int32_t agentId_ = 0;
  int32_t loginSeq_ = 0, logoutSeq_ = 0;
  bool pending_ = false;
  int64_t pendingSince_ = 0;
};

}  // namespace lark::call
