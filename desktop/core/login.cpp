/*
 * Builds the sign-in request addresses and reads the cloud's JSON answers into a TLoginSession in
 * three stages: the enterprise answer, the application login answer and the control's login
 * answer. Fields are read through IntField and TextField, which accept numbers written as numbers
 * or as strings. The first two stages return errors as message text in their outcome. The
 * enterprise stage writes the session only after all its checks pass, except the provider info,
 * which any answer with a State updates. ApplyControlLoginAnswer needs the apps stored by
 * HandleEnterpriseAnswer.
 */
#include "desktop/core/login.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "cloud/core/md5.h"
#include "common/core/strformat.h"

namespace lark::desktop {
namespace {

using json = nlohmann::json;

// Parses without exceptions; malformed text and any JSON that is not an object, such as an array,
// both yield nullopt.
std::optional<json> ParseObject(std::string_view text) {
  json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// An integer field: a JSON integer, or a string holding one (the cloud's
// older answers quote their numbers).
std::optional<int32_t> IntField(const json& o, const char* name) {
  const auto it = o.find(name);
  if (it == o.end()) return std::nullopt;
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return int32_t(v);
  }
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // A bare sign or an empty text is refused, and the limit of 11 characters keeps stoll in
    // range: "-2147483648" is exactly 11.
    if (i == s.size() || s.size() > 11) return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[k]))) return std::nullopt;
    const long long v = std::stoll(s);
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return int32_t(v);
  }
  return std::nullopt;
}

// A text field: a string as it is, a number in decimal.
std::optional<std::string> TextField(const json& o, const char* name) {
  const auto it = o.find(name);
  if (it == o.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Integers are printed in decimal, e.g. 1001 gives "1001"; floats, booleans and null count as
  // missing.
  if (it->is_number_integer()) return it->dump();
  return std::nullopt;
}

std::string LowerHex(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string BuildEnterpriseUrl(std::string_view host, int32_t port, std::string_view companyId,
                               int32_t millisecond, const cloud::TWireEncoder& wire) {
  return cloud::BuildApiUrl(host, port, 1021, "EnterpriseID", companyId, {{"R", std::to_string(millisecond)}},
                            wire);
}

// Form-style escaping, byte by byte. Letters, digits and !$'()*-.@_ pass through, a space becomes
// '+', and every other byte becomes %XX in upper-case hex. So "a#b" gives "a%23b", and each byte
// of a multibyte UTF-8 character is escaped on its own.
std::string EncodeUserAccount(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  static const std::string_view kKept = "!$'()*-.@_";
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        kKept.find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string AppLoginBase(std::string_view overrideUrl, const TLoginSession& s) {
  if (!overrideUrl.empty()) return std::string(overrideUrl);
  // An override wins even when there are no apps; with neither, the base is empty.
  return s.apps.empty() ? std::string() : s.apps.front().urlLogin;
}

std::string BuildAppLoginUrl(std::string_view base, std::string_view enterpriseId, int32_t millisecond,
                             std::string_view userAccount, std::string_view password, int32_t appId,
                             const cloud::TWireEncoder& wire) {
  const std::string idWire = wire(enterpriseId);
  // The key is made from the wire-encoded id before percent-encoding, while the address carries
  // the percent-encoded form.
  const std::string key = cloud::RequestKey("M=2001&EnterpriseID=" + idWire);
  std::string pwd = cloud::Md5Hex(wire(password));
  // Only application 100 gets the digest in lower-case hex; the others keep whatever case Md5Hex
  // returns.
  if (appId == 100) pwd = LowerHex(pwd);
  return std::string(base) + "?KEY=" + key + "&M=2001&EnterpriseID=" + cloud::PercentEncode(idWire) +
         "&R=" + std::to_string(millisecond) + "&UserAccount=" + EncodeUserAccount(userAccount) +
         "&PWD=" + pwd;
}

TEnterpriseOutcome HandleEnterpriseAnswer(std::string_view text, TLoginSession& s, std::string_view appLoginOverride) {
  TEnterpriseOutcome out;
  auto error = [&out](std::string message) {
    out.action = TEnterpriseOutcome::Error;
    out.error = std::move(message);
    return out;
  };
  // An empty body gives 5001; text that does not parse, or lacks an integer State, gives 5002.
  if (text.empty()) return error("系统错误(5001)");
  const std::optional<json> j = ParseObject(text);
  const std::optional<int32_t> state = j ? IntField(*j, "State") : std::nullopt;
  if (!state) return error("系统错误(5002)");

  // The provider is taken whatever the State says; each value that is
  // missing keeps the built-in one.
  TSalesInfo sales{kDefaultSalesName, kDefaultSalesUrl};
  const auto info = j->find("AgentCompanyInfo");
  if (info != j->end() && info->is_array() && !info->empty() && info->front().is_object()) {
    if (auto v = TextField(info->front(), "CompanyName")) sales.name = *v;
    if (auto v = TextField(info->front(), "Website")) sales.url = *v;
  }
  // Stored before the State is checked, so even a refused sign-in updates the provider.
  s.sales = sales;

  switch (*state) {
    case 1000: break;
    case 4001: return error("帐户名错误（4001)");
    case 4002: return error("系统错误(4002)");
    case 4007: return error("企业登录名不存在,请重新输入");
    // Every State other than 1000 is an error; 4001, 4002 and 4007 have their own texts.
    default: return error(Format("系统错误(%d)", *state));
  }

  // Only what the next stages use is required: the enterprise id, and the
  // first application's id and login address (the address not when an
  // override replaces it). The other applications are kept with what they
  // carry. An answer without those is the cloud's fault, and the values of
  // an earlier sign-in stay.
  const std::optional<std::string> id = TextField(*j, "EnterpriseID");
  if (!id) return error("系统错误(5002)");
  std::vector<TAppInfo> apps;
  const auto appInfo = j->find("AppInfo");
  if (appInfo != j->end()) {
    if (!appInfo->is_array()) return error("系统错误(5002)");
    // Only the first element is checked strictly; later elements that are not objects are kept as
    // empty TAppInfo entries.
    for (const json& e : *appInfo) {
      const bool first = apps.empty();
      TAppInfo a;
      if (e.is_object()) {
        const std::optional<int32_t> appId = IntField(e, "AppId");
        const std::optional<std::string> url = TextField(e, "urlLogin");
        // The first app needs an AppId, and also a urlLogin unless appLoginOverride is given.
        if (first && (!appId || (!url && appLoginOverride.empty()))) return error("系统错误(5002)");
        a.AppId = appId.value_or(0);
        a.AppName = TextField(e, "AppName").value_or("");
        a.urlLogin = url.value_or("");
      } else if (first) {
        return error("系统错误(5002)");
      }
      apps.push_back(std::move(a));
    }
  }
  // All checks have passed, so only now is the session written.
  s.EnterpriseName = TextField(*j, "EnterpriseName").value_or("");
  s.EnterpriseNickName = TextField(*j, "EnterpriseNickName").value_or("");
  s.EnterpriseID = *id;
  s.apps = std::move(apps);
  // A missing AppInfo, or an empty array, leads to no further sign-in.
  out.action = s.apps.empty() ? TEnterpriseOutcome::Nothing : TEnterpriseOutcome::AppLogin;
  return out;
}

TAppLoginOutcome HandleAppLoginAnswer(std::string_view text, TLoginSession& s) {
  TAppLoginOutcome out;
  if (text.empty()) {
    out.error = "登录应用系统错误(5002)";
    return out;
  }
  const std::optional<json> j = ParseObject(text);
  int32_t state = 0;
  // An answer that is not an object, or that lacks State, leaves state at 0 and falls to the error
  // path with a message, e.g. 用户名或密码错误(0).
  if (!j) {
    out.messages.push_back("应用登录应答不是有效的 JSON 对象");
  } else if (auto v = IntField(*j, "State")) {
    state = *v;
  } else {
    out.messages.push_back("应用登录应答缺少整数字段 State");
  }
  // j is present here, because state can only be 1000 when it was read from j. Missing names are
  // reported, but the outcome still goes on to LoginAgent.
  if (state == 1000) {
    if (auto v = TextField(*j, "UserName")) s.UserName = *v;
    else out.messages.push_back("应用登录应答缺少字段 UserName");
    if (auto v = TextField(*j, "AgentID")) s.AgentID = *v;
    else out.messages.push_back("应用登录应答缺少字段 AgentID");
    out.action = TAppLoginOutcome::LoginAgent;
    return out;
  }
  out.error = state == 1004 ? std::string("用户名或密码错误(1004).") : Format("用户名或密码错误(%d)", state);
  return out;
}

std::string AgentShortNumber(std::string_view agentId) {
  // Drops the first five characters: "1000001234" gives "01234", and ids of five or fewer
  // characters give an empty string.
  return agentId.size() > 5 ? std::string(agentId.substr(5)) : std::string();
}

std::string AgentLabel(const TLoginSession& s) {
  return Format("%s[%s]", s.UserName.c_str(), s.AgentShortNo.c_str());
}

std::string CompanyLabel(const TLoginSession& s) { return "[ " + s.EnterpriseName + " ]"; }

TLoginAgentNotice LoginAgentNotice(int32_t outValue) {
  switch (outValue) {
    case 0: return {"--已登录,不能重复登录--", "该坐席用户已登录，不允许重复登录"};
    case 1: return {"正在登录...", "坐席正在登录..."};
    default: return {Format("登录失败 %d", outValue), Format("坐席登录失败 %d", outValue)};
  }
}

bool ApplyControlLoginAnswer(std::string_view text, TLoginSession& s) {
  const std::optional<json> j = ParseObject(text);
  // Needs the apps from the enterprise answer; the first app receives the results.
  if (!j || s.apps.empty()) return false;
  TAppInfo& app = s.apps.front();
  // A missing RingUrl or LoginUrl overwrites the old value with an empty one.
  app.RingUrl = TextField(*j, "RingUrl").value_or("");
  app.caption = kBusinessCaption;
  app.LoginUrl = TextField(*j, "LoginUrl").value_or("");
  const auto menu = j->find("UserMenu");
  // Menus are replaced only when UserMenu is an array, and entries that are not objects are
  // skipped.
  if (menu != j->end() && menu->is_array()) {
    std::vector<TAPPMenu> menus;
    for (const json& m : *menu) {
      if (!m.is_object()) continue;
      TAPPMenu one;
      one.caption = TextField(m, "MenuName").value_or("");
      const auto entries = m.find("Menus");
      if (entries != m.end() && entries->is_array()) {
        for (const json& e : *entries) {
          if (!e.is_object()) continue;
          one.entries.push_back({TextField(e, "SubMenuName").value_or(""), TextField(e, "SubMenuUrl").value_or("")});
        }
      }
      menus.push_back(std::move(one));
    }
    app.Menus = std::move(menus);
  }
  return true;
}

}  // namespace lark::desktop
