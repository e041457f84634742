// The control's side of the cloud: agent login and logout, the caller
// information answer, the upload workers, and the supervision of a login
// that never answers.
#include <windows.h>

#include "control/LarkdialCore.h"
#include "cloud/core/answer.h"
#include "cloud/core/request.h"
#include "common/core/strformat.h"
#include "control/ids.h"
#include "control/LibraryState.h"
#include "common/win/encoding.h"
#include "cloud/win/http.h"
#include "cloud/win/request_workers.h"
#include "common/win/txtlog_win.h"
#include "cloud/win/upload_workers.h"

namespace lark {

namespace {

int CurrentMillisecond() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st.wMilliseconds;
}

std::string Wire(std::string_view utf8) { return Utf8ToAcp(utf8); }

// Passwords never reach the log in clear.
std::string Masked(const std::string& password) { return password.empty() ? "" : "******"; }

// A login without any answer ends after this long.
constexpr ULONGLONG kLoginAnswerTimeoutMs = 180000;

}  // namespace

int32_t TLarkdialCore::Login(int32_t AppID, int32_t AgentID, const std::string& pwd) {
  SetLogWindow(MessageWindow());
  WriteDetailLog(Format("SetLogin %d %s", int(AgentID), Masked(pwd).c_str()));
  if (FLoginState == call::login::kAccepted) {
    WriteLog(Format("SetLogin 工号:%d 已经登录，状态：%d, 不要重复登录", int(AgentID), FLoginState));
    return 0;
  }
  FAgentID = AgentID;
  if (AgentID <= 0 || pwd.empty()) {
    WriteLog("SetLogin 错误：工号或密码格式不对");
    return 0;
  }
  const std::string url = cloud::BuildLoginUrl(FHost, FPort, AgentID, cloud::PasswordDigest(pwd, Wire), AppID,
                                               CurrentMillisecond(), Wire);
  ++FLoginSeq;
  const HWND msgWnd = MessageWindow();
  WriteDetailLog(Format("创建登录线程 SetLogin (%d) %s", int(reinterpret_cast<INT_PTR>(msgWnd)), url.c_str()));
  const int32_t started =
      cloud::StartRequestWorker(cloud::TRequestKind::Login, url, msgWnd, WM_LOGIN_RESULT, FLoginSeq) ? 1 : -1;
  if (started == 1) loginPendingSince_ = GetTickCount64();
  return started;
}

int32_t TLarkdialCore::PartnerLogin(const std::string& id, const std::string& psw, int32_t AgentID) {
  WriteDetailLog(Format("PartnerLogin PartnerID:%s PSW:%s AgentID:%d", id.c_str(), Masked(psw).c_str(),
                        int(AgentID)));
  if (FLoginState == call::login::kAccepted) {
    WriteLog(Format("PartnerLogin 工号:%d 已经登录，状态：%d, 不要重复登录", int(AgentID), FLoginState));
    return 0;
  }
  FAgentID = AgentID;
  if (AgentID <= 0 || id.empty() || psw.empty()) {
    WriteLog("SetLogin 错误：工号或密码格式不对");
    return 0;
  }
  // The partner login (request 1010): the partner's account and the MD5
  // of its password, answered like an agent login.
  const std::string url = cloud::BuildApiUrl(
      FHost, FPort, 1010, "AgentID", std::to_string(AgentID),
      {{"PartnerID", id}, {"PSW", cloud::PasswordDigest(psw, Wire)}, {"r", std::to_string(CurrentMillisecond())}},
      Wire);
  ++FLoginSeq;
  const HWND msgWnd = MessageWindow();
  WriteDetailLog(Format("创建登录线程 SetLogin (%d) %s", int(reinterpret_cast<INT_PTR>(msgWnd)), url.c_str()));
  const int32_t started =
      cloud::StartRequestWorker(cloud::TRequestKind::Login, url, msgWnd, WM_LOGIN_RESULT, FLoginSeq) ? 1 : -1;
  if (started == 1) loginPendingSince_ = GetTickCount64();
  return started;
}

int32_t TLarkdialCore::Logout(int32_t AgentID) {
  if (FLoginState != call::login::kAccepted || AgentID != FAgentID) return 0;
  const std::string url = cloud::BuildLogoutUrl(FHost, FPort, AgentID, CurrentMillisecond(), cloud::LoginGuid(), Wire);
  ++FLogoutSeq;
  if (cloud::StartRequestWorker(cloud::TRequestKind::Logout, url, MessageWindow(), WM_LOGOUT_RESULT, FLogoutSeq))
    return 1;
  WriteLog("登出异常:cannot start the logout thread");
  return -1;
}

void TLarkdialCore::OnLoginResult(WPARAM seq, const std::string& text) {
  const TJsonAnswer answer(text);
  int state = answer.State();
  std::string guid = answer.Raw("GUID");
  if (!answer.IsJson() && !text.empty()) {
    // A cloud whose answer is not strict JSON still logs the agent in: the
    // two fields the login needs are found by the field scan.
    state = ReadAnswerState(text).state;
    guid = ScanAnswerField(text, "GUID").value_or("");
    WriteLog("登录应答不是有效的 JSON, 按字段查找读取 State 与 GUID");
  }
  cloud::SetLoginGuid(guid);
  WriteDetailLog(Format("登录验证结果解析:%s UserID:%d GUID:%s State:%d", text.c_str(), FAgentID, guid.c_str(),
                        state));
  if (int(seq) != FLoginSeq) {
    WriteLog("hLogin过期。这个 LOGIN 的返回是上次登录的结果");
    return;
  }
  loginPendingSince_ = 0;
  FireEvt(call::ev::kLogin, state, text);
  if (state == call::login::kAccepted) StartDevice();
}

void TLarkdialCore::OnLogoutResult(WPARAM seq, const std::string& text) {
  if (int(seq) != FLogoutSeq) {
    WriteLog("hLogin过期。这个 LOGOUT 的返回是上次登出的结果");
    return;
  }
  const TAnswerState read = ReadAnswerState(text);
  const int state = read.state;
  if (!read.json && !text.empty()) WriteLog("登出应答不是有效的 JSON, 按字段查找读取 State");
  WriteDetailLog(Format("登出结果:%s UserID:%d State:%d", text.c_str(), FAgentID, state));
  FireEvt(call::ev::kLogout, FAgentID, std::to_string(state));
  if (state == call::login::kAccepted) {
    cloud::SetLoginGuid("");
    FAgentID = -1;
    FLoginState = 0;
  }
}

void TLarkdialCore::SuperviseLogin() {
  if (!loginPendingSince_ || GetTickCount64() - loginPendingSince_ <= kLoginAnswerTimeoutMs) return;
  loginPendingSince_ = 0;
  // The answer will never be acted on now: a late one is stale.
  ++FLoginSeq;
  WriteLog(Format("登录超时: 工号 %d 180 秒内没有应答", FAgentID));
  FireEvt(call::ev::kLogin, call::login::kTimedOut, std::to_string(call::login::kTimedOut));
}

void TLarkdialCore::StartCallerLookup(const std::string& number, int32_t callSeq) {
  const std::string url = cloud::BuildCallerInfoUrl(FHost, FPort, FAgentID, number, cloud::LoginGuid(), Wire);
  WriteDetailLog(Format("GetCallerInfo %s", url.c_str()));
  if (!cloud::StartRequestWorker(cloud::TRequestKind::CallerInfo, url, MessageWindow(), WM_CALLER_INFO, WPARAM(callSeq)))
    WriteLog("取云电话本异常:cannot start the lookup thread");
}

void TLarkdialCore::OnCallerInfo(WPARAM seq, const std::string& text) {
  call::TCallMachine& m = *machine_;
  if (int(seq) != m.FCallSeq) return;
  FireEvt(call::ev::kCallerInfo, 0, text);
  m.FProvince.clear();
  m.FClientName.clear();
  m.FCompanyName.clear();
  m.FCorp.clear();
  m.FTag.clear();
  if (!text.empty()) {
    const TJsonAnswer answer(text);
    auto field = [&](const char* name) { return answer.Field(name).value_or(""); };
    m.FProvince = field("Province");
    m.FCity = field("City");
    m.FClientName = field("ClientName");
    m.FCompanyName = field("CompanyName");
    m.FCorp = field("Corp");
    m.FTag = field("Tag");
    m.FUrlHost = field("urlHost");
    m.FUrlCaption = field("urlCaption");
    m.FNote = field("sNote");
  }
  call::TCallerInfoText info{m.FNumber, m.FProvince + m.FCity, m.FClientName, m.FCompanyName,
                             m.FCorp,   m.FUrlHost,            m.FUrlCaption, m.FNote};
  if (auto* a = lib_->AlertView()) a->ShowCallerInfo(info);
}

}  // namespace lark
