// The control's side of the cloud: the login, logout and caller lookup
// requests. What to send and what an answer means is decided by the login
// sequence (control/core/loginseq.h); this file builds the addresses, starts
// the workers and carries out the decisions.
#include <windows.h>

#include "cloud/core/request.h"
#include "cloud/win/request_workers.h"
#include "common/core/strformat.h"
#include "common/win/encoding.h"
#include "common/win/txtlog_win.h"
#include "control/LarkdialCore.h"
#include "control/ids.h"

namespace lark {

namespace {

// Returns only the millisecond field of local time, 0 to 999, which is passed as the request's
// varying value. For example, at 12:00:00.437 it gives 437.
int CurrentMillisecond() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st.wMilliseconds;
}

// Converts UTF-8 to the ANSI code page; the URL builders and the password digest take it as their
// encoder.
std::string Wire(std::string_view utf8) { return Utf8ToAcp(utf8); }

}  // namespace

// The sequence number goes out as the WPARAM of WM_LOGIN_RESULT, so OnLoginAnswer can match the
// answer to this request. The start tick is recorded only once a worker is running. Returns -1 if
// no worker starts, otherwise 1.
int32_t TLarkdialCore::SendLogin(const std::string& url) {
  const int32_t seq = login_.NextLoginSeq();
  const HWND msgWnd = MessageWindow();
  WriteDetailLog(Format("创建登录线程 SetLogin (%d) %s", int(reinterpret_cast<INT_PTR>(msgWnd)), url.c_str()));
  if (!cloud::StartRequestWorker(cloud::TRequestKind::Login, url, msgWnd, WM_LOGIN_RESULT, WPARAM(seq))) return -1;
  login_.LoginPending(int64_t(GetTickCount64()));
  return 1;
}

int32_t TLarkdialCore::Login(int32_t appId, int32_t agentId, const std::string& password) {
  SetLogWindow(MessageWindow());
  // Returns 0 without sending anything when the login sequence refuses to begin. The log window is
  // set even then.
  if (!login_.BeginAgentLogin(agentId, password)) return 0;
  return SendLogin(cloud::BuildLoginUrl(FHost, FPort, agentId, cloud::PasswordDigest(password, Wire), appId,
                                        CurrentMillisecond(), Wire));
}

int32_t TLarkdialCore::PartnerLogin(const std::string& id, const std::string& psw, int32_t agentId) {
  if (!login_.BeginPartnerLogin(id, psw, agentId)) return 0;
  // The partner login (request 1010): the partner's account and the MD5
  // of its password, answered like an agent login.
  return SendLogin(cloud::BuildApiUrl(
      FHost, FPort, 1010, "AgentID", std::to_string(agentId),
      {{"PartnerID", id}, {"PSW", cloud::PasswordDigest(psw, Wire)}, {"r", std::to_string(CurrentMillisecond())}},
      Wire));
}

int32_t TLarkdialCore::Logout(int32_t agentId) {
  // Returns 0 when the sequence refuses, -1 when the worker cannot start, and 1 once it runs. The
  // logout sequence number is taken after the address is built.
  if (!login_.BeginLogout(agentId)) return 0;
  const std::string url = cloud::BuildLogoutUrl(FHost, FPort, agentId, CurrentMillisecond(), cloud::LoginGuid(), Wire);
  const int32_t seq = login_.NextLogoutSeq();
  if (cloud::StartRequestWorker(cloud::TRequestKind::Logout, url, MessageWindow(), WM_LOGOUT_RESULT, WPARAM(seq)))
    return 1;
  WriteLog("登出异常:cannot start the logout thread");
  return -1;
}

void TLarkdialCore::OnLoginResult(WPARAM seq, const std::string& text) {
  const call::TLoginAnswer answer = login_.OnLoginAnswer(int32_t(seq), text);
  // The GUID is stored from every answer before the current check. Only a current answer raises
  // kLogin, and only an accepted one starts the device.
  cloud::SetLoginGuid(answer.guid);
  if (!answer.current) return;
  FireEvt(call::ev::kLogin, answer.state, text);
  if (answer.accepted) StartDevice();
}

void TLarkdialCore::OnLogoutResult(WPARAM seq, const std::string& text) {
  const call::TLogoutAnswer answer = login_.OnLogoutAnswer(int32_t(seq), text);
  if (!answer.current) return;
  FireEvt(call::ev::kLogout, answer.agentId, std::to_string(answer.state));
  // Only an accepted logout clears the stored GUID and tells the sequence it is logged out.
  if (answer.accepted) {
    cloud::SetLoginGuid("");
    login_.LoggedOut();
  }
}

void TLarkdialCore::SuperviseLogin() {
  // Supervise returns a value only when it has an event to report; its iParam and sParam are
  // raised as a kLogin event.
  if (const auto timeout = login_.Supervise(int64_t(GetTickCount64())))
    FireEvt(call::ev::kLogin, timeout->iParam, timeout->sParam);
}

void TLarkdialCore::StartCallerLookup(const std::string& number, int32_t callSeq) {
  const std::string url = cloud::BuildCallerInfoUrl(FHost, FPort, login_.AgentId(), number, cloud::LoginGuid(), Wire);
  WriteDetailLog(Format("GetCallerInfo %s", url.c_str()));
  // The call's sequence number goes out as the WPARAM, so OnCallerInfo can pair the answer with
  // its call. A failure to start is only logged.
  if (!cloud::StartRequestWorker(cloud::TRequestKind::CallerInfo, url, MessageWindow(), WM_CALLER_INFO, WPARAM(callSeq)))
    WriteLog("取云电话本异常:cannot start the lookup thread");
}

void TLarkdialCore::OnCallerInfo(WPARAM seq, const std::string& text) {
  // The answer text is parsed here and handed, with its sequence number, to machine_.
  machine_->OnCallerInfoAnswer(int32_t(seq), call::TCallerInfoAnswer::Read(text));
}

}  // namespace lark
