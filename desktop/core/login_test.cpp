/*
 * Exercises the sign-in helpers stage by stage: the two request addresses, the user account
 * encoding, the enterprise and application login answers, the agent labels and notices, and the
 * control login answer that fills the first application. Most tests are tables of cases, each run
 * through one call on a fresh TLoginSession so that no case sees another's values. The tests that
 * reuse a session do so to show which values an answer keeps and which it replaces. Expected
 * digests are given as whole strings and compared as they stand.
 */
#include "desktop/core/login.h"

#include <gtest/gtest.h>

#include <cctype>

#include "cloud/core/md5.h"

namespace lark::desktop {
namespace {

// Stands in for the ANSI code page: marks every byte so that a test shows
// which text went through the encoder.
std::string Upper(std::string_view s) {
  // Copies the text and upper-cases each byte through unsigned char, since std::toupper on a
  // negative char value is undefined; bytes that are not ASCII letters come back unchanged in the
  // default C locale.
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Both 10000 cases carry the same KEY although R differs, so the digest leaves R out. The a&b case
// shows the id escaped to %26 on the wire, while its KEY still differs from the KEYs of the empty
// and 10000 ids.
TEST(DesktopLoginUrls, EnterpriseRequest) {
  struct Case {
    const char* id;
    int ms;
    const char* url;
  } cases[] = {
      {"10000", 7, "http://h:8081/api.aspx?KEY=3A961CCEE5AFE27E4EAC01C5F385FEB5&M=1021&EnterpriseID=10000&R=7"},
      {"10000", 999, "http://h:8081/api.aspx?KEY=3A961CCEE5AFE27E4EAC01C5F385FEB5&M=1021&EnterpriseID=10000&R=999"},
      // Empty is sent as it is.
      {"", 0, "http://h:8081/api.aspx?KEY=F6C19F07A0CAFA057863594F86DBC959&M=1021&EnterpriseID=&R=0"},
      // "&" would split the query: escaped on the wire, the KEY over the raw text.
      {"a&b", 5, "http://h:8081/api.aspx?KEY=BE814289F790432960F3DE23949C43FE&M=1021&EnterpriseID=a%26b&R=5"},
  };
  // With cloud::IdentityWire the expected ids show no change beyond the percent escaping.
  for (const Case& c : cases)
    EXPECT_EQ(BuildEnterpriseUrl("h", 8081, c.id, c.ms, cloud::IdentityWire), c.url) << c.id;
}

// Letters, digits and the listed marks pass through, a space becomes + and every other byte, each
// byte of a UTF-8 character included, becomes upper-case %XX. A + in the account is escaped to
// %2B, so it cannot be read back as a space.
TEST(DesktopLoginUrls, UserAccountEncoding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1001", "1001"},
      {"aZ09!$'()*-.@_", "aZ09!$'()*-.@_"},
      {"客服 小王", "%E5%AE%A2%E6%9C%8D+%E5%B0%8F%E7%8E%8B"},
      {"张", "%E5%BC%A0"},
      {"a&b=c+d/e~f", "a%26b%3Dc%2Bd%2Fe%7Ef"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeUserAccount(c.in), c.out) << c.in;
}

TEST(DesktopLoginUrls, ApplicationLogin) {
  // The two calls share the enterprise id and the password but differ in R, account and AppId.
  // Their KEYs are equal, so the KEY covers none of those three. Their PWD strings hold the same
  // digits in different case.
  const std::string base = "http://h:1/App/Login.aspx";
  // AppId 100: PWD in lower case; any other id upper case; the KEY always upper.
  EXPECT_EQ(BuildAppLoginUrl(base, "10000", 42, "1001", "123456", 100, cloud::IdentityWire),
            base + "?KEY=1AF43295621AF545241E09634AD9F36A&M=2001&EnterpriseID=10000&R=42&UserAccount=1001"
                   "&PWD=e10adc3949ba59abbe56e057f20f883e");
  // The account is form-encoded inside the address: the space between the two characters shows as
  // +.
  EXPECT_EQ(BuildAppLoginUrl(base, "10000", 0, "张 三", "123456", 7, cloud::IdentityWire),
            base + "?KEY=1AF43295621AF545241E09634AD9F36A&M=2001&EnterpriseID=10000&R=0"
                   "&UserAccount=%E5%BC%A0+%E4%B8%89&PWD=E10ADC3949BA59ABBE56E057F20F883E");
  // The password and the enterprise id go through the wire encoding (the
  // cloud digests ANSI bytes); the user account stays UTF-8.
  const std::string viaWire = BuildAppLoginUrl(base, "ab", 1, "ab", "abc", 7, Upper);
  // Upper marks any text that went through the encoder, so AB shows the enterprise id was
  // wire-encoded.
  EXPECT_NE(viaWire.find("&EnterpriseID=AB&"), std::string::npos) << viaWire;
  // The account keeps its lower case: it skips the encoder and gets only its form encoding.
  EXPECT_NE(viaWire.find("&UserAccount=ab&"), std::string::npos) << viaWire;
  // The password is encoded before it is digested, so the digest of the upper-cased text must
  // appear.
  EXPECT_NE(viaWire.find("&PWD=" + cloud::Md5Hex("ABC")), std::string::npos) << viaWire;
}

TEST(DesktopLoginUrls, ApplicationLoginBaseOverride) {
  TLoginSession s;
  // With neither an override nor an application the base comes back empty.
  EXPECT_EQ(AppLoginBase("", s), "");
  // Aggregate order fills AppId, AppName and urlLogin.
  s.apps.push_back({100, "a", "http://first/login"});
  s.apps.push_back({200, "b", "http://second/login"});
  // Only the first application's urlLogin is used; the second one's is ignored.
  EXPECT_EQ(AppLoginBase("", s), "http://first/login");
  // A non-empty override wins even when an application carries its own address.
  EXPECT_EQ(AppLoginBase("http://override/x", s), "http://override/x");
}

// Empty text gives 5001, and anything that is not a JSON object with a numeric State gives 5002; a
// State written as digit text counts as that number. 4001 and 4007 have their own texts, and other
// failing States show their number. State 1000 goes on to the application login only with an
// EnterpriseID and a first application that has AppId and urlLogin. A missing or empty AppInfo
// gives Nothing, and a non-array AppInfo gives 5002.
TEST(DesktopLoginAnswers, EnterpriseStates) {
  struct Case {
    const char* text;
    TEnterpriseOutcome::Action action;
    const char* error;
  } cases[] = {
      {"", TEnterpriseOutcome::Error, "系统错误(5001)"},
      {"<html>busy</html>", TEnterpriseOutcome::Error, "系统错误(5002)"},
      {"[1000]", TEnterpriseOutcome::Error, "系统错误(5002)"},
      {R"({"Msg":"x"})", TEnterpriseOutcome::Error, "系统错误(5002)"},
      {R"({"State":"abc"})", TEnterpriseOutcome::Error, "系统错误(5002)"},
      {R"({"State":4001})", TEnterpriseOutcome::Error, "帐户名错误（4001)"},
      {R"({"State":4002})", TEnterpriseOutcome::Error, "系统错误(4002)"},
      {R"({"State":4007})", TEnterpriseOutcome::Error, "企业登录名不存在,请重新输入"},
      {R"({"State":"4007"})", TEnterpriseOutcome::Error, "企业登录名不存在,请重新输入"},
      {R"({"State":4003})", TEnterpriseOutcome::Error, "系统错误(4003)"},
      {R"({"State":-1})", TEnterpriseOutcome::Error, "系统错误(-1)"},
      // 1000 without applications: nothing happens.
      {R"({"State":1000,"EnterpriseID":"10000","AppInfo":[]})", TEnterpriseOutcome::Nothing, ""},
      {R"({"State":1000,"EnterpriseID":"10000"})", TEnterpriseOutcome::Nothing, ""},
      // 1000 lacking what the next stage needs.
      {R"({"State":1000,"AppInfo":[{"AppId":1,"urlLogin":"u"}]})", TEnterpriseOutcome::Error, "系统错误(5002)"},
      {R"({"State":1000,"EnterpriseID":"1","AppInfo":[{"AppId":1}]})", TEnterpriseOutcome::Error,
       "系统错误(5002)"},
      {R"({"State":1000,"EnterpriseID":"1","AppInfo":[{"urlLogin":"u"}]})", TEnterpriseOutcome::Error,
       "系统错误(5002)"},
      {R"({"State":1000,"EnterpriseID":"1","AppInfo":{"AppId":1}})", TEnterpriseOutcome::Error,
       "系统错误(5002)"},
      {R"({"State":1000,"EnterpriseID":"1","AppInfo":[{"AppId":1,"urlLogin":"u"}]})",
       TEnterpriseOutcome::AppLogin, ""},
  };
  for (const Case& c : cases) {
    // A fresh session per case, so a value filled by one answer cannot make a later case pass.
    TLoginSession s;
    const TEnterpriseOutcome out = HandleEnterpriseAnswer(c.text, s);
    EXPECT_EQ(out.action, c.action) << c.text;
    EXPECT_EQ(out.error, c.error) << c.text;
  }
}

TEST(DesktopLoginAnswers, EnterpriseValuesAndApplicationsInOrder) {
  TLoginSession s;
  // A full answer stores the names, the id and every application in answer order, and its first
  // AgentCompanyInfo entry becomes the service provider.
  const TEnterpriseOutcome out = HandleEnterpriseAnswer(
      R"({"State":1000,"EnterpriseName":"岚拓科技演示企业","EnterpriseNickName":"岚拓演示","EnterpriseID":"10000",)"
      R"("AppInfo":[{"AppId":100,"AppName":"岚拓云客服","urlLogin":"http://a/App/Login.aspx"},)"
      R"({"AppId":"7","AppName":"b","urlLogin":"http://b"},{"AppId":8,"urlLogin":"http://c"}],)"
      R"("AgentCompanyInfo":[{"CompanyName":"岚拓云服务中心","Website":"http://p/"}]})",
      s);
  EXPECT_EQ(out.action, TEnterpriseOutcome::AppLogin);
  EXPECT_EQ(s.EnterpriseName, "岚拓科技演示企业");
  EXPECT_EQ(s.EnterpriseNickName, "岚拓演示");
  EXPECT_EQ(s.EnterpriseID, "10000");
  ASSERT_EQ(s.apps.size(), 3u);
  EXPECT_EQ(s.apps[0].AppId, 100);
  EXPECT_EQ(s.apps[0].AppName, "岚拓云客服");
  EXPECT_EQ(s.apps[0].urlLogin, "http://a/App/Login.aspx");
  // An AppId sent as the text "7" is read as the number 7.
  EXPECT_EQ(s.apps[1].AppId, 7);
  // The third application has no AppName and gets an empty one instead of failing the answer.
  EXPECT_EQ(s.apps[2].AppName, "");
  EXPECT_EQ(s.sales.name, "岚拓云服务中心");
  EXPECT_EQ(s.sales.url, "http://p/");
}

// Only the first application is checked. Later ones may lack fields, carry wrong types or be null,
// and they are still counted with default values. When the first one is rejected, apps stays empty
// and the error is 5002. An override stands in for a missing urlLogin but never for a missing
// AppId.
TEST(DesktopLoginAnswers, OnlyTheFirstApplicationsUsedFieldsAreRequired) {
  const std::string head = R"({"State":1000,"EnterpriseID":"10000","AppInfo":[)";
  const std::string good = R"({"AppId":100,"AppName":"a","urlLogin":"http://a"})";
  struct Case {
    std::string apps;
    const char* override;
    TEnterpriseOutcome::Action action;
    size_t count;
  } cases[] = {
      // Later applications may lack anything, or be no object at all.
      {good + R"(,{"AppName":"b"})", "", TEnterpriseOutcome::AppLogin, 2},
      {good + R"(,{"AppId":"x","urlLogin":5.5})", "", TEnterpriseOutcome::AppLogin, 2},
      {good + R"(,null,{})", "", TEnterpriseOutcome::AppLogin, 3},
      // The first one's id is always needed, its address unless overridden.
      {R"({"urlLogin":"http://a"},)" + good, "", TEnterpriseOutcome::Error, 0},
      {R"({"AppId":100},)" + good, "", TEnterpriseOutcome::Error, 0},
      {R"({"AppId":100},)" + good, "http://override/Login.aspx", TEnterpriseOutcome::AppLogin, 2},
      {R"({"urlLogin":"http://a"})", "http://override/Login.aspx", TEnterpriseOutcome::Error, 0},
      {R"("x",)" + good, "", TEnterpriseOutcome::Error, 0},
  };
  for (const Case& c : cases) {
    TLoginSession s;
    // Every case gets the same head and closing, so only the application list varies.
    const std::string text = head + c.apps + "]}";
    const TEnterpriseOutcome out = HandleEnterpriseAnswer(text, s, c.override);
    EXPECT_EQ(out.action, c.action) << text;
    // A count of 0 on error shows that a rejected answer adds no application to the session.
    EXPECT_EQ(s.apps.size(), c.count) << text;
    if (c.action == TEnterpriseOutcome::Error) EXPECT_EQ(out.error, "系统错误(5002)") << text;
  }
  // Reads back a tolerated second application: it holds 0 and empty text where its entry carries
  // nothing.
  TLoginSession s;
  HandleEnterpriseAnswer(head + good + R"(,{"AppName":"b"}]})", s);
  ASSERT_EQ(s.apps.size(), 2u);
  EXPECT_EQ(s.apps[0].urlLogin, "http://a");
  EXPECT_EQ(s.apps[1].AppId, 0);
  EXPECT_EQ(s.apps[1].AppName, "b");
  EXPECT_EQ(s.apps[1].urlLogin, "");
}

TEST(DesktopLoginAnswers, EnterpriseEnterpriseIdAsNumberIsText) {
  TLoginSession s;
  // An EnterpriseID sent as a JSON number is stored as its decimal text. This answer has no
  // AppInfo, so the id is kept even though the outcome is Nothing.
  HandleEnterpriseAnswer(R"({"State":1000,"EnterpriseID":10000})", s);
  EXPECT_EQ(s.EnterpriseID, "10000");
}

// Two answers that each stop short of the next stage: one without applications or EnterpriseID,
// and one with State 4007. The id and the application from before both survive them.
TEST(DesktopLoginAnswers, ABadAnswerKeepsTheEarlierSignIn) {
  TLoginSession s;
  s.EnterpriseID = "10000";
  s.apps.push_back({100, "a", "http://a"});
  HandleEnterpriseAnswer(R"({"State":1000,"EnterpriseName":"x","AppInfo":[]})", s);
  HandleEnterpriseAnswer(R"({"State":4007})", s);
  EXPECT_EQ(s.EnterpriseID, "10000");
  ASSERT_EQ(s.apps.size(), 1u);
  EXPECT_EQ(s.apps[0].urlLogin, "http://a");
}

// Every answer sets the provider texts, a failing 4007 included. Only the first entry of an array
// counts, and each of its two fields falls back to its own built-in value. An AgentCompanyInfo
// that is missing, empty or not an array gives both built-in values.
TEST(DesktopLoginAnswers, ServiceProviderDefaults) {
  struct Case {
    const char* text;
    const char* name;
    const char* url;
  } cases[] = {
      {R"({"State":4007})", kDefaultSalesName, kDefaultSalesUrl},
      {R"({"State":4007,"AgentCompanyInfo":[]})", kDefaultSalesName, kDefaultSalesUrl},
      {R"({"State":4007,"AgentCompanyInfo":{"CompanyName":"x"}})", kDefaultSalesName, kDefaultSalesUrl},
      {R"({"State":4007,"AgentCompanyInfo":[{"CompanyName":"x"}]})", "x", kDefaultSalesUrl},
      {R"({"State":4007,"AgentCompanyInfo":[{"Website":"w"},{"CompanyName":"y"}]})", kDefaultSalesName, "w"},
  };
  for (const Case& c : cases) {
    TLoginSession s;
    // Seeded with a value no answer gives, so each check shows that the answer overwrote it.
    s.sales = {"old", "old"};
    HandleEnterpriseAnswer(c.text, s);
    EXPECT_EQ(s.sales.name, c.name) << c.text;
    EXPECT_EQ(s.sales.url, c.url) << c.text;
  }
}

// Empty text gives the 5002 text and no messages. Text that is not JSON, or that lacks a State,
// gives the (0) text and one message. 1004 has its own text ending in a full stop, and other
// States show their number. State 1000 leads to LoginAgent with one message for each missing
// UserName or AgentID.
TEST(DesktopLoginAnswers, ApplicationLoginStates) {
  struct Case {
    const char* text;
    TAppLoginOutcome::Action action;
    const char* error;
    size_t messages;
  } cases[] = {
      {"", TAppLoginOutcome::Error, "登录应用系统错误(5002)", 0},
      {"not json", TAppLoginOutcome::Error, "用户名或密码错误(0)", 1},
      {R"({"Msg":"x"})", TAppLoginOutcome::Error, "用户名或密码错误(0)", 1},
      {R"({"State":1004})", TAppLoginOutcome::Error, "用户名或密码错误(1004).", 0},
      {R"({"State":4007})", TAppLoginOutcome::Error, "用户名或密码错误(4007)", 0},
      {R"({"State":1000,"UserName":"张晓明","AgentID":"1000001"})", TAppLoginOutcome::LoginAgent, "", 0},
      // Missing fields are reported and the flow goes on.
      {R"({"State":1000,"AgentID":"1000001"})", TAppLoginOutcome::LoginAgent, "", 1},
      {R"({"State":1000})", TAppLoginOutcome::LoginAgent, "", 2},
  };
  for (const Case& c : cases) {
    TLoginSession s;
    const TAppLoginOutcome out = HandleAppLoginAnswer(c.text, s);
    EXPECT_EQ(out.action, c.action) << c.text;
    EXPECT_EQ(out.error, c.error) << c.text;
    EXPECT_EQ(out.messages.size(), c.messages) << c.text;
  }
}

TEST(DesktopLoginAnswers, ApplicationLoginValues) {
  TLoginSession s;
  // A numeric AgentID is stored as its decimal text, as EnterpriseID is.
  HandleAppLoginAnswer(R"({"State":1000,"UserName":"张晓明","AgentID":1000001})", s);
  EXPECT_EQ(s.UserName, "张晓明");
  EXPECT_EQ(s.AgentID, "1000001");
}

TEST(DesktopLoginAgent, ShortNumberAndLabels) {
  struct Case {
    const char* id;
    const char* shortNo;
  } cases[] = {{"1000001", "01"}, {"100001", "1"}, {"10000", ""}, {"1", ""}, {"", ""}};
  // Drops the first five characters: 1000001 leaves 01 and 100001 leaves 1, while five characters
  // or fewer give an empty number.
  for (const Case& c : cases) EXPECT_EQ(AgentShortNumber(c.id), c.shortNo) << c.id;

  TLoginSession s;
  s.UserName = "张晓明";
  s.EnterpriseName = "岚拓科技演示企业";
  s.AgentShortNo = "01";
  // AgentLabel reads the stored AgentShortNo and does not derive it from AgentID, so that field
  // has to be set first.
  EXPECT_EQ(AgentLabel(s), "张晓明[01]");
  EXPECT_EQ(CompanyLabel(s), "[ 岚拓科技演示企业 ]");
  // An empty short number still keeps the brackets.
  s.AgentShortNo = "";
  EXPECT_EQ(AgentLabel(s), "张晓明[]");
}

// Out value 0 means already logged in and 1 means logging in. Any other value, negative ones
// included, is a failure whose texts show the value.
TEST(DesktopLoginAgent, OutValueTable) {
  struct Case {
    int out;
    const char* log;
    const char* notice;
  } cases[] = {
      {0, "--已登录,不能重复登录--", "该坐席用户已登录，不允许重复登录"},
      {1, "正在登录...", "坐席正在登录..."},
      {-1, "登录失败 -1", "坐席登录失败 -1"},
      {2, "登录失败 2", "坐席登录失败 2"},
  };
  for (const Case& c : cases) {
    const TLoginAgentNotice n = LoginAgentNotice(c.out);
    EXPECT_EQ(n.logLine, c.log);
    EXPECT_EQ(n.notice, c.notice);
  }
}

// Stage 3 writes only into the first application: the old menu list is replaced, the caption
// becomes kBusinessCaption and a menu without a Menus array gets no entries. The second
// application is left untouched.
TEST(DesktopLoginStage3, PagesAndMenusIntoTheFirstApplication) {
  TLoginSession s;
  s.apps.push_back({100, "a", "u"});
  s.apps.push_back({200, "b", "v"});
  // A stale menu that the answer must replace, not add to.
  s.apps[0].Menus.push_back({"old", {}});
  ASSERT_TRUE(ApplyControlLoginAnswer(
      R"({"State":1000,"GUID":"{G}","RingUrl":"http://h/Ring.aspx","LoginUrl":"http://h/",)"
      R"("UserMenu":[{"MenuName":"客户管理","Menus":[{"SubMenuName":"电话簿","SubMenuUrl":"http://h/pb"},)"
      R"({"SubMenuName":"新建客户","SubMenuUrl":"http://h/new"}]},{"MenuName":"空"}]})",
      s));
  const TAppInfo& a = s.apps[0];
  EXPECT_EQ(a.RingUrl, "http://h/Ring.aspx");
  EXPECT_EQ(a.LoginUrl, "http://h/");
  EXPECT_EQ(a.caption, "业务受理");
  ASSERT_EQ(a.Menus.size(), 2u);
  EXPECT_EQ(a.Menus[0].caption, "客户管理");
  ASSERT_EQ(a.Menus[0].entries.size(), 2u);
  EXPECT_EQ(a.Menus[0].entries[1].caption, "新建客户");
  EXPECT_EQ(a.Menus[0].entries[1].url, "http://h/new");
  EXPECT_EQ(a.Menus[1].caption, "空");
  EXPECT_TRUE(a.Menus[1].entries.empty());
  EXPECT_TRUE(s.apps[1].RingUrl.empty());
}

TEST(DesktopLoginStage3, MenusStayWithoutAUserMenuArray) {
  TLoginSession s;
  s.apps.push_back({100, "a", "u"});
  s.apps[0].Menus.push_back({"old", {}});
  // A UserMenu that is not an array leaves the earlier menus in place, and the answer still counts
  // as applied.
  ASSERT_TRUE(ApplyControlLoginAnswer(R"({"State":1000,"UserMenu":"none"})", s));
  ASSERT_EQ(s.apps[0].Menus.size(), 1u);
  EXPECT_EQ(s.apps[0].RingUrl, "");
  // Text that is not JSON returns false.
  EXPECT_FALSE(ApplyControlLoginAnswer("garbage", s));
  TLoginSession empty;
  // Without any application there is nothing to fill, so even a valid object returns false.
  EXPECT_FALSE(ApplyControlLoginAnswer(R"({"State":1000})", empty));
}

}  // namespace
}  // namespace lark::desktop
