// The enterprise sign-in of the desktop program, without a window: the two
// request addresses (enterprise 1021, application login 2001), what their
// answers mean, the control login answer's pages and menus, and the texts
// that the login window and the main window show on the way.
//
// Contract
// - Pure: no Windows header. Text in and out is UTF-8; the encoder given
//   to the address builders turns it into the bytes the cloud reads (the
//   ANSI code page on Windows, cloud/core/request.h).
// - Query values travel percent-encoded byte by byte (request.h
//   PercentEncode), the KEY covers the UNESCAPED bytes. An enterprise id
//   made of letters and digits therefore goes out exactly as typed; one
//   with "&", "=", blanks or Chinese text arrives whole instead of
//   splitting the query. The user account has its own form encoding.
// - Answer handlers never throw (except std::bad_alloc); they fill a
//   TLoginSession only when the answer is good enough for the next stage,
//   so a bad answer leaves the values of an earlier login in place.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/core/request.h"  // TWireEncoder

namespace lark::desktop {

struct TAppSubMenu {
  std::string caption;
  std::string url;
};

struct TAPPMenu {
  std::string caption;
  std::vector<TAppSubMenu> entries;
};

struct TAppInfo {
  int32_t AppId = 0;
  std::string AppName;
  std::string urlLogin;
  // Filled in the first application only, from the control login answer.
  std::string caption;  // of the business page
  std::string RingUrl;
  std::string LoginUrl;
  std::vector<TAPPMenu> Menus;
};

struct TSalesInfo {
  std::string name;
  std::string url;
};

// Built-in service provider, for answers that do not name one.
inline constexpr char kDefaultSalesName[] = "深圳岚拓商务助理";
inline constexpr char kDefaultSalesUrl[] = "http://127.0.0.1:8081/";
using cloud::kDefaultCloudHost;
using cloud::kDefaultCloudPort;
inline constexpr char kBusinessCaption[] = "业务受理";

// The program-wide values of one sign-in.
struct TLoginSession {
  std::string EnterpriseName;
  std::string EnterpriseNickName;
  std::string EnterpriseID;
  std::vector<TAppInfo> apps;  // the first is the one used everywhere
  TSalesInfo sales{kDefaultSalesName, kDefaultSalesUrl};
  std::string UserName;
  std::string AgentID;
  std::string AgentShortNo;
  std::string UserAccount;
  std::string Password;  // plain: the control login and the business page need it
};

// ---- addresses ----

// "http://host:port/api.aspx?KEY=<md5 of M=1021&EnterpriseID=id>&M=1021&
// EnterpriseID=<id>&R=<ms>".
std::string BuildEnterpriseUrl(std::string_view host, int32_t port, std::string_view companyId,
                               int32_t millisecond, const cloud::TWireEncoder& wire);

// The user account's form encoding: ASCII letters, digits and ! $ ' ( ) *
// - . @ _ stay, a space becomes "+", every other byte "%XX" (upper-case).
std::string EncodeUserAccount(std::string_view utf8);

// The application login address: the override when not empty, else the
// first application's urlLogin; empty when there is neither.
std::string AppLoginBase(std::string_view overrideUrl, const TLoginSession& s);

// base "?KEY=" KEY "&M=2001&EnterpriseID=" id "&R=" ms "&UserAccount=" account
// "&PWD=" MD5 of the password; the PWD digits are lower-case for AppId 100.
std::string BuildAppLoginUrl(std::string_view base, std::string_view enterpriseId, int32_t millisecond,
                             std::string_view userAccount, std::string_view password, int32_t appId,
                             const cloud::TWireEncoder& wire);

// ---- answers ----

// Stage 1, the enterprise answer. Of the applications only the first one's
// AppId, and its urlLogin unless `appLoginOverride` (the settings' urlAPPLogin)
// replaces it, are required; the others take what they carry (0 or empty
// for the rest).
struct TEnterpriseOutcome {
  enum Action { Error, AppLogin, Nothing } action = Nothing;
  std::string error;  // for Error: the message box text
};
TEnterpriseOutcome HandleEnterpriseAnswer(std::string_view text, TLoginSession& s,
                                          std::string_view appLoginOverride = {});

// Stage 2, the application login answer.
struct TAppLoginOutcome {
  // Shown one by one, each in a message box, before the action.
  std::vector<std::string> messages;
  enum Action { Error, LoginAgent } action = Error;
  std::string error;
};
TAppLoginOutcome HandleAppLoginAnswer(std::string_view text, TLoginSession& s);

// The agent id without its first five characters when longer than five.
std::string AgentShortNumber(std::string_view agentId);

// "%s[%s]" of the user name and the short number.
std::string AgentLabel(const TLoginSession& s);
// "[ " + EnterpriseName + " ]".
std::string CompanyLabel(const TLoginSession& s);

// What LoginAgent shows for the out value of SetLogin.
struct TLoginAgentNotice {
  std::string logLine;
  std::string notice;
};
TLoginAgentNotice LoginAgentNotice(int32_t outValue);

// Stage 3, the control login answer of code 1000: RingUrl, LoginUrl and
// the menus into the first application. False (and nothing changed) when
// the text is not a JSON object or there is no application.
bool ApplyControlLoginAnswer(std::string_view text, TLoginSession& s);

}  // namespace lark::desktop
