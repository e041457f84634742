/*
 * Builds the UTF-8 HTML pages of the web side: the account centre, the business page opened with a
 * call's CallInfo, the customer page with its save target, the phone book and the call lists. Each
 * function returns a status and a page framed by shell() rather than writing a response. Query
 * values are read through param() and data comes from Store. Text is escaped with htmlEscape
 * before it enters markup, and link parameters are encoded with urlEncode.
 */
#include "tools/refcloud/pages.h"

#include "tools/refcloud/digest.h"
#include "tools/refcloud/textcode.h"

#include <nlohmann/json.hpp>

namespace refcloud {
namespace {

// A missing parameter gives an empty string, so pages treat absent and empty values alike; the
// bytes are read as UTF-8 by preference, as a browser sends them.
std::string param(const Query& q, std::string_view name) {
  const QueryParam* p = findParamNoCase(q, name);
  return p ? bytesToUtf8(p->bytes, Prefer::Utf8) : std::string();
}

// The title is escaped into both the title element and the heading; body is inserted as it stands
// and must already be markup.
std::string shell(std::string_view title, std::string_view body) {
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">";
  h += "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">";
  h += "<title>" + htmlEscape(title) + " - 岚拓云</title>";
  h += "<style>body{font-family:\"Microsoft YaHei\",SimSun,sans-serif;font-size:14px;"
       "margin:16px;color:#222}h1{font-size:20px;color:#1a3c8a}h2{font-size:16px}"
       "table{border-collapse:collapse;margin:8px 0}td,th{border:1px solid #bbb;"
       "padding:4px 8px;text-align:left}th{background:#e8eef8}.note{color:#666}"
       ".error{color:#b00}label{display:inline-block;width:6em}</style></head><body>\n";
  h += "<h1>" + htmlEscape(title) + "</h1>\n";
  h += body;
  h += "\n</body></html>\n";
  return h;
}

std::string row(std::string_view label, std::string_view value) {
  return "<tr><th>" + htmlEscape(label) + "</th><td>" + htmlEscape(value) + "</td></tr>";
}

// Kinds without a name are shown as their number, e.g. 7 gives "7".
std::string telenoTypeName(int kind) {
  switch (kind) {
    case 0: return "未分类";
    case 1: return "特服号码";
    case 2: return "固定电话";
    case 3: return "手机";
    case 4: return "网络号码";
    default: return std::to_string(kind);
  }
}

// The form posts to the SaveClient page, which saveClientPage reads with the same field names;
// buid travels as a hidden field so the saved contact stays in the same enterprise.
std::string contactForm(const Contact& c, std::string_view heading) {
  std::string h = "<h2>" + htmlEscape(heading) + "</h2>\n";
  h += "<form method=\"post\" action=\"/Modules/Crm/SaveClient.aspx\" accept-charset=\"utf-8\">";
  h += "<input type=\"hidden\" name=\"buid\" value=\"" + htmlEscape(c.enterpriseId) + "\">";
  const struct {
    const char* name;
    const char* label;
    const std::string& value;
  } fields[] = {{"number", "电话号码", c.number},   {"clientname", "客户姓名", c.clientName},
                {"companyname", "公司名称", c.companyName}, {"province", "省份", c.province},
                {"city", "城市", c.city},           {"corp", "运营商", c.corp},
                {"tag", "标签", c.tag},             {"note", "备注", c.note}};
  for (const auto& f : fields)
    h += std::string("<div><label>") + f.label + "</label><input name=\"" + f.name +
         "\" value=\"" + htmlEscape(f.value) + "\" size=\"40\"></div>";
  h += "<div><button type=\"submit\">保存到电话簿</button></div></form>";
  return h;
}

// The region is province and city joined with no separator, as in the phone book list.
std::string contactTable(const Contact& c) {
  return "<table>" + row("电话号码", c.number) + row("客户姓名", c.clientName) +
         row("公司名称", c.companyName) + row("地区", c.province + c.city) +
         row("运营商", c.corp) + row("标签", c.tag) + row("备注", c.note) + "</table>";
}

// Non-string values come back as compact JSON text, e.g. 5 as "5" and null as "null"; a missing
// key or a non-object gives an empty string, and invalid UTF-8 is replaced rather than throwing.
std::string jsonText(const nlohmann::json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return {};
  const auto& v = j[key];
  if (v.is_string()) return v.get<std::string>();
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only integer numbers count; a missing key, a string such as "1" or a fraction gives 0.
int jsonInt(const nlohmann::json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_number_integer()) return 0;
  return j[key].get<int>();
}

}  // namespace

std::string callTypeName(int type) {
  switch (type) {
    case 0: return "空闲";
    case 1: return "接听";
    case 2: return "呼出";
    case 11: return "未接来电";
    default: return "未定义的类型:" + std::to_string(type);
  }
}

// The name is matched in a lower-cased copy, so case is ignored, and only at the start or after
// '&', so xcallinfo= is skipped; 9 is the length of "callinfo=". The rest of the raw query, later
// '&' included, is percent-decoded without turning '+' into a space, e.g. a=1&CallInfo={"N":"A&B"}
// gives {"N":"A&B"}.
std::string callInfoText(std::string_view rawQuery) {
  const std::string lower = toLowerAscii(rawQuery);
  size_t pos = 0;
  while ((pos = lower.find("callinfo=", pos)) != std::string::npos) {
    if (pos == 0 || lower[pos - 1] == '&')
      return bytesToUtf8(percentDecode(rawQuery.substr(pos + 9), false), Prefer::Utf8);
    pos += 9;
  }
  return {};
}

// Lists each enterprise with its users and links to their talk and missed-call lists, then a
// phone-book link with the contact count; agent ids are numbers and go into links unescaped, and
// &amp; is the HTML form of '&' inside href.
PageResult accountCentrePage(Store& store, const std::string& base) {
  std::string b;
  for (const auto& e : store.enterprises()) {
    b += "<h2>" + htmlEscape(e.name) + "（企业账号 " + htmlEscape(e.id) + "）</h2>";
    b += "<table><tr><th>用户账号</th><th>姓名</th><th>坐席工号</th><th>话务</th></tr>";
    for (const auto& u : store.users(e.id)) {
      const std::string agent = std::to_string(u.agentId);
      b += "<tr><td>" + htmlEscape(u.account) + "</td><td>" + htmlEscape(u.userName) +
           "</td><td>" + agent + "</td><td><a href=\"/Modules/Dvs/TalkList.aspx?buid=" +
           urlEncode(e.id) + "&amp;agentid=" + agent +
           "\">通话记录</a> <a href=\"/Modules/Dvs/MissCall.aspx?buid=" + urlEncode(e.id) +
           "&amp;agentid=" + agent + "\">未接来电</a></td></tr>";
    }
    b += "</table>";
    b += "<p><a href=\"/Modules/Crm/PhoneBook.aspx?buid=" + urlEncode(e.id) +
         "\">电话簿</a>（" + std::to_string(store.contacts(e.id).size()) + " 条）</p>";
  }
  b += "<p class=\"note\">服务地址 " + htmlEscape(base) + "</p>";
  return {200, shell("帐户中心", b)};
}

// The user is found by enterprise and account, and PWD must equal, ignoring case, the upper-case
// MD5 of the password converted to GBK, or of its UTF-8 bytes when conversion fails; otherwise the
// answer is 403.
PageResult ringPage(Store& store, std::string_view rawQuery, const std::string& base) {
  const Query q = parseQuery(rawQuery, false);
  const std::string eid = param(q, "EnterpriseID");
  const std::string account = param(q, "UserAccount");
  const std::string pwd = param(q, "PWD");
  const auto user = store.userByAccount(eid, account);
  if (!user || !iequals(pwd, md5HexUpper(utf8ToGbk(user->password).value_or(user->password))))
    return {403, shell("业务受理", "<p class=\"error\">登录信息无效，请重新登录。</p>")};

  const std::string infoText = callInfoText(rawQuery);
  std::string b = "<p>坐席：" + htmlEscape(user->userName) + "（" +
                  std::to_string(user->agentId) + "）</p>";
  b += "<h2>来电信息</h2>";
  // Parsing without exceptions yields a discarded value for bad text, which is not an object, so
  // unparsable CallInfo is shown raw in the error branch and an empty one gives the no-call note.
  const nlohmann::json info = nlohmann::json::parse(infoText, nullptr, false);
  std::string number;
  Contact draft;
  draft.enterpriseId = eid;
  if (info.is_object()) {
    const int callType = jsonInt(info, "CALLTYPE");
    // TELENO is preferred; ORITELENO is used only when TELENO is missing or empty.
    number = jsonText(info, "TELENO");
    if (number.empty()) number = jsonText(info, "ORITELENO");
    b += "<table>" + row("呼叫类型", callTypeName(callType)) +
         row("号码类型", telenoTypeName(jsonInt(info, "TELENOTYPE"))) +
         row("原始号码", jsonText(info, "ORITELENO")) + row("号码", jsonText(info, "TELENO")) +
         row("号码信息", jsonText(info, "INFO"));
    // The customer rows appear whenever CLIENTNAME is present, even with an empty value.
    if (info.contains("CLIENTNAME"))
      b += row("客户姓名", jsonText(info, "CLIENTNAME")) +
           row("公司名称", jsonText(info, "COMPANYNAME")) +
           row("地区", jsonText(info, "PROVINCE") + jsonText(info, "CITY")) +
           row("运营商", jsonText(info, "CORP"));
    b += "</table>";
    draft.clientName = jsonText(info, "CLIENTNAME");
    draft.companyName = jsonText(info, "COMPANYNAME");
    draft.province = jsonText(info, "PROVINCE");
    draft.city = jsonText(info, "CITY");
    draft.corp = jsonText(info, "CORP");
  } else if (!infoText.empty()) {
    b += "<p class=\"error\">来电信息格式无法解析：</p><pre>" + htmlEscape(infoText) + "</pre>";
  } else {
    b += "<p class=\"note\">当前没有来电。</p>";
  }
  draft.number = number;
  // Without a number no form is offered. A stored contact replaces the whole draft built from
  // CallInfo, so the form shows the saved data rather than the call's.
  if (!number.empty()) {
    if (const auto known = store.contact(eid, number)) {
      b += "<h2>电话簿记录</h2>" + contactTable(*known);
      draft = *known;
    } else {
      b += "<p class=\"note\">电话簿中没有该号码。</p>";
    }
    b += contactForm(draft, "保存来电客户");
  }
  b += "<p class=\"note\">原始来电信息：<code>" + htmlEscape(infoText) + "</code></p>";
  b += "<p><a href=\"" + htmlEscape(base) + "/\">帐户中心</a></p>";
  return {200, shell("业务受理", b)};
}

// With a tel parameter the page shows the stored contact and prefills the form from it; an unknown
// number leaves only buid and number in the form, and no tel gives an empty new-contact form.
PageResult clientPage(Store& store, std::string_view rawQuery) {
  const Query q = parseQuery(rawQuery, false);
  Contact c;
  c.enterpriseId = param(q, "buid");
  c.number = param(q, "tel");
  std::string b;
  if (!c.number.empty()) {
    if (const auto known = store.contact(c.enterpriseId, c.number)) {
      b += contactTable(*known);
      c = *known;
    } else {
      b += "<p class=\"note\">电话簿中没有号码 " + htmlEscape(c.number) + "。</p>";
    }
  }
  b += contactForm(c, c.number.empty() ? "新建客户" : "编辑客户资料");
  return {200, shell("客户资料", b)};
}

// The body is form-encoded, so '+' decodes to a space. The enterprise is checked before the
// number, so an unknown buid gives 404 even when number is empty.
PageResult saveClientPage(Store& store, std::string_view formBody) {
  const Query f = parseQuery(formBody, true);
  Contact c;
  c.enterpriseId = param(f, "buid");
  c.number = param(f, "number");
  c.clientName = param(f, "clientname");
  c.companyName = param(f, "companyname");
  c.province = param(f, "province");
  c.city = param(f, "city");
  c.corp = param(f, "corp");
  c.tag = param(f, "tag");
  c.note = param(f, "note");
  if (!store.enterprise(c.enterpriseId))
    return {404, shell("客户资料", "<p class=\"error\">企业不存在。</p>")};
  if (c.number.empty())
    return {400, shell("客户资料", "<p class=\"error\">请填写电话号码。</p>")};
  store.saveContact(c);
  return {200, shell("客户资料", "<p>已保存到电话簿。</p>" + contactTable(c) +
                                     "<p><a href=\"/Modules/Crm/PhoneBook.aspx?buid=" +
                                     urlEncode(c.enterpriseId) + "\">电话簿</a></p>")};
}

PageResult phoneBookPage(Store& store, std::string_view rawQuery) {
  const Query q = parseQuery(rawQuery, false);
  const std::string eid = param(q, "buid");
  const auto e = store.enterprise(eid);
  if (!e) return {404, shell("电话簿", "<p class=\"error\">企业不存在。</p>")};
  std::string b = "<p>" + htmlEscape(e->name) + "</p><table><tr><th>电话号码</th><th>客户姓名"
                  "</th><th>公司名称</th><th>地区</th><th>运营商</th><th>备注</th></tr>";
  for (const auto& c : store.contacts(eid))
    b += "<tr><td><a href=\"/Modules/Crm/Client.aspx?buid=" + urlEncode(eid) + "&amp;tel=" +
         urlEncode(c.number) + "\">" + htmlEscape(c.number) + "</a></td><td>" +
         htmlEscape(c.clientName) + "</td><td>" + htmlEscape(c.companyName) + "</td><td>" +
         htmlEscape(c.province + c.city) + "</td><td>" + htmlEscape(c.corp) + "</td><td>" +
         htmlEscape(c.note) + "</td></tr>";
  b += "</table>";
  return {200, shell("电话簿", b)};
}

// missed selects missed calls only, otherwise talks only; buid is required and agentid optional.
PageResult callListPage(Store& store, std::string_view rawQuery, bool missed) {
  const Query q = parseQuery(rawQuery, false);
  CallLogFilter f;
  f.busId = param(q, "buid");
  f.agentId = param(q, "agentid");
  f.missedOnly = missed;
  f.talksOnly = !missed;
  const char* title = missed ? "未接来电" : "话务查询";
  if (f.busId.empty())
    return {400, shell(title, "<p class=\"error\">缺少企业账号 buid。</p>")};
  const auto logs = store.callLogs(f);
  std::string b = "<p>企业 " + htmlEscape(f.busId) +
                  (f.agentId.empty() ? std::string() : "，坐席 " + htmlEscape(f.agentId)) +
                  "，共 " + std::to_string(logs.size()) + " 条</p>";
  if (logs.empty()) {
    b += "<p class=\"note\">没有记录。</p>";
    return {200, shell(title, b)};
  }
  b += "<table><tr><th>开始时间</th><th>结束时间</th><th>号码</th><th>类型</th><th>客户</th>"
       "<th>公司</th><th>地区</th><th>坐席</th><th>录音</th></tr>";
  for (const auto& l : logs) {
    std::string audio = "无录音";
    if (!l.voiceUri.empty()) {
      // The recording is looked up by the call's VoiceUri within its enterprise and played from
      // /VocFiles/<id>.wav; a VoiceUri with no uploaded file is shown as text.
      if (const auto rec = store.recordingByFile(l.busId, l.voiceUri))
        audio = "<audio controls preload=\"none\" src=\"/VocFiles/" + std::to_string(rec->id) +
                ".wav\"></audio> <a href=\"/VocFiles/" + std::to_string(rec->id) +
                ".wav\">下载</a>";
      else
        audio = "录音未上传（" + htmlEscape(l.voiceUri) + "）";
    }
    b += "<tr><td>" + htmlEscape(l.startTime) + "</td><td>" + htmlEscape(l.stopTime) +
         "</td><td>" + htmlEscape(l.teleNumber) + "</td><td>" +
         htmlEscape(callTypeName(l.talkType)) + "</td><td>" + htmlEscape(l.clientName) +
         "</td><td>" + htmlEscape(l.companyName) + "</td><td>" +
         htmlEscape(l.province + l.city) + "</td><td>" + std::to_string(l.agentId) +
         "</td><td>" + audio + "</td></tr>";
  }
  b += "</table>";
  return {200, shell(title, b)};
}

PageResult notFoundPage(std::string_view path) {
  return {404, shell("页面不存在", "<p class=\"error\">找不到页面 " +
                                        htmlEscape(bytesToUtf8(path, Prefer::Utf8)) + "</p>")};
}

}  // namespace refcloud
