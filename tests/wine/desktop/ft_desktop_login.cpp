// The login window TmForm with the main window and the real control, against
// the reference cloud on port 18101: the three stages of the sign-in, the
// errors the agent sees in message boxes, and the addresses the cloud got.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cloud/win/http.h"
#include "common/win/encoding.h"
#include "desktop/app.h"
#include "desktop/uContainer.h"
#include "desktop/uMain.h"
#include "tests/wine/desktop/desktop_testing.h"
#include "tests/wine/host/testhost.h"

using desktoptest::LoginSession;
using lark::desktop::TfmContainer;
using lark::desktop::TmForm;
using nlohmann::json;
using namespace testhost;
using namespace desktoptest;

namespace {

// This must match Port in kIni, because the program under test reads the address from the settings
// file.
constexpr int kPort = 18101;

std::string Cloud(const char* method, const std::string& path, const std::string& body = "") {
  return CloudAt(kPort, method, path, body);
}

// Targets the cloud received for one request code, in arrival order.
std::vector<std::string> Received(const std::string& op) {
  std::vector<std::string> out;
  json j = json::parse(Cloud("GET", "/_test/received"), nullptr, false);
  if (j.is_discarded() || !j.contains("requests")) return {"(no answer from the reference cloud)"};
  for (const auto& r : j["requests"]) {
    const json& o = r["op"];
    const std::string name = o.is_string() ? o.get<std::string>() : o.dump();
    if (name == op) out.push_back(r.value("target", ""));
  }
  return out;
}


// Holds the cloud's address and the stored company and user, with no password.
constexpr char kIni[] =
    "[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=18101\r\n[Pellmark]\r\nCompany=10000\r\nUser=1001\r\n";

// Drives the whole application object. main_ and login_ point into app_ and are only valid between
// Open and Close.
class LoginWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RegisterControl(), S_OK); }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ini_.emplace();
    // An empty answer means the reference cloud is not running, and the test stops here with that
    // message.
    ASSERT_NE(Cloud("POST", "/_test/reset", "{}"), "") << "the reference cloud on port 18101 does not answer";
    Open(kIni);
  }
  void TearDown() override {
    Close();
    ini_.reset();
    OleUninitialize();
  }

  // The settings file is written before the application is created, because the windows read it
  // when they are built. onClosed is set before the window is shown, so a close at any later point
  // is recorded.
  void Open(const std::string& ini) {
    WriteIni(ini);
    app_ = std::make_unique<lark::desktop::TPellmarkApp>(GetModuleHandleW(nullptr));
    ASSERT_TRUE(app_->Create());
    main_ = &app_->Main();
    login_ = &app_->Login();
    closed_ = false;
    login_->onClosed = [this] { closed_ = true; };
    login_->PrepareLogin();
    login_->Show();
    PumpFor(50);
  }
  void Close() {
    app_.reset();
    main_ = nullptr;
    login_ = nullptr;
  }

  std::string Text(const char* name) { return login_->form().Text(name); }
  bool LoginVisible() { return IsWindowVisible(login_->hwnd()) != FALSE; }
  bool MainVisible() { return IsWindowVisible(main_->hwnd()) != FALSE; }

  // Presses btnLogin and waits for the first message box; its text.
  std::string LoginExpectingBox(const char* company, const char* user, const char* pwd) {
    login_->form().SetText("eCompanyID", company);
    login_->form().SetText("eUserID", user);
    login_->form().SetText("ePSW", pwd);
    BoxWatcher boxes;
    login_->form().Click("btnLogin");
    // The wait also requires the login window to be visible again, so the caller's checks run only
    // after the window has come back.
    if (!PumpUntil([&] { return !boxes.Texts().empty() && LoginVisible(); }, 15000)) return "(no message box)";
    return boxes.Texts().front();
  }

  // Full sign-in up to the main window.
  void SignIn(const char* user) {
    login_->form().SetText("eUserID", user);
    login_->form().SetText("ePSW", "123456");
    login_->form().Click("btnLogin");
    // On failure the login notice and the main window's log are printed to show which stage
    // stopped.
    ASSERT_TRUE(PumpUntil([&] { return MainVisible(); }, 20000))
        << "notice: " << Text("lbLoginNotice") << "\nlog: " << main_->form().Text("Memo1");
  }

  std::unique_ptr<lark::desktop::TPellmarkApp> app_;
  TfmContainer* main_ = nullptr;
  TmForm* login_ = nullptr;
  bool closed_ = false;
  std::optional<SavedIni> ini_;
};

TEST_F(LoginWindowTest, StartsWithStoredAccountsAndTheFocusInThePassword) {
  RECT r;
  GetClientRect(login_->hwnd(), &r);
  // Scale converts the design size for the current DPI, so the expected client size holds at any
  // scaling.
  EXPECT_EQ(r.right, login_->form().Scale(386));
  EXPECT_EQ(r.bottom, login_->form().Scale(247));
  EXPECT_TRUE(LoginVisible());
  EXPECT_FALSE(MainVisible());
  EXPECT_EQ(Text("eCompanyID"), "10000");
  EXPECT_EQ(Text("eUserID"), "1001");
  EXPECT_EQ(Text("ePSW"), "");
  EXPECT_EQ(Text("lbLoginNotice"), "");
  EXPECT_EQ(Text("btnLogin"), "登   录");
  EXPECT_EQ(Text("btnCancel"), "取  消");
  EXPECT_EQ(login_->form().NameOf(GetFocus()), "ePSW");
  EXPECT_EQ(login_->Host(), "127.0.0.1");
  EXPECT_EQ(login_->Port(), kPort);

  // Absent keys empty the design texts.
  Close();
  Open("[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=18101\r\n");
  EXPECT_EQ(Text("eCompanyID"), "");
  EXPECT_EQ(Text("eUserID"), "");
}

TEST_F(LoginWindowTest, FullSignInShowsTheMainWindow) {
  SignIn("1001");
  EXPECT_FALSE(LoginVisible());
  EXPECT_EQ(main_->form().Text("lbCompany"), "[ 岚拓科技演示企业 ]");
  EXPECT_EQ(main_->form().Text("lbUser"), "张晓明[01]");
  // The control's event 11 with 1000 reached the login window whole.
  EXPECT_NE(Text("lbLoginNotice").find("\"State\":1000"), std::string::npos) << Text("lbLoginNotice");

  // The session is filled from the cloud's replies during the three stages.
  const auto& s = app_->Session();
  EXPECT_EQ(s.EnterpriseID, "10000");
  EXPECT_EQ(s.AgentID, "1000001");
  EXPECT_EQ(s.UserAccount, "1001");
  EXPECT_EQ(s.Password, "123456");
  EXPECT_EQ(s.sales.name, "岚拓云服务中心");
  ASSERT_FALSE(s.apps.empty());
  EXPECT_EQ(s.apps[0].AppId, 100);
  EXPECT_NE(s.apps[0].RingUrl.find("/Modules/Crm/Ring.aspx"), std::string::npos) << s.apps[0].RingUrl;
  EXPECT_EQ(s.apps[0].caption, "业务受理");
  ASSERT_EQ(s.apps[0].Menus.size(), 2u);
  EXPECT_EQ(s.apps[0].Menus[0].caption, "客户管理");
  EXPECT_EQ(s.apps[0].Menus[0].entries.size(), 2u);

  // The addresses as the cloud received them.
  const auto e = Received("1021");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(std::regex_match(e[0], std::regex(R"(/api\.aspx\?KEY=3A961CCEE5AFE27E4EAC01C5F385FEB5&M=1021&)"
                                                R"(EnterpriseID=10000&R=\d{1,3})")))
      << e[0];
  const auto a = Received("2001");
  ASSERT_EQ(a.size(), 1u);
  // AppId 100: the password digest in lower case.
  EXPECT_TRUE(std::regex_match(a[0], std::regex(R"(/App/Login\.aspx\?KEY=1AF43295621AF545241E09634AD9F36A&)"
                                                R"(M=2001&EnterpriseID=10000&R=\d{1,3}&UserAccount=1001&)"
                                                R"(PWD=e10adc3949ba59abbe56e057f20f883e)")))
      << a[0];
  EXPECT_EQ(Received("1000").size(), 1u);

  const std::string log = main_->form().Text("Memo1");
  EXPECT_NE(log.find("/App/Login.aspx?KEY="), std::string::npos) << log;
  EXPECT_NE(log.find("正在登录..."), std::string::npos) << log;
  // The accounts were stored at the press, the password never.
  const std::string ini = Utf8FromGbk(ReadFileBytes(IniPath()));
  EXPECT_NE(ini.find("Company=10000"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("123456"), std::string::npos) << ini;
}

TEST_F(LoginWindowTest, UserAccountWithBlankAndChineseIsFormEncoded) {
  SignIn("客服 小王");
  EXPECT_EQ(main_->form().Text("lbUser"), "王小燕[03]");
  const auto a = Received("2001");
  ASSERT_EQ(a.size(), 1u);
  // The account is form-encoded: each UTF-8 byte becomes a %XX escape and the blank becomes '+'.
  EXPECT_NE(a[0].find("&UserAccount=%E5%AE%A2%E6%9C%8D+%E5%B0%8F%E7%8E%8B&"), std::string::npos) << a[0];
  // The user account stored in the settings file comes back at the next start.
  Close();
  // Reopening with the file the program wrote shows the account survives a round trip through the
  // settings file.
  Open(ReadFileBytes(IniPath()));
  EXPECT_EQ(Text("eUserID"), "客服 小王");
}

TEST_F(LoginWindowTest, OverrideAddressReplacesTheApplicationsLogin) {
  Close();
  Open(std::string(kIni) + "urlAPPLogin=http://127.0.0.1:18101/app/login.aspx\r\n");
  SignIn("1001");
  const auto a = Received("2001");
  ASSERT_EQ(a.size(), 1u);
  // The override's own path replaces the default one for code 2001, checked as a prefix of the
  // received target.
  EXPECT_EQ(a[0].rfind("/app/login.aspx?KEY=", 0), 0u) << a[0];
}

TEST_F(LoginWindowTest, EnterpriseErrorsShowTheirTextAndTheWindowAgain) {
  struct Case {
    const char* fault;  // armed for the next 1021, or nullptr
    const char* company;
    const char* text;
  } cases[] = {
      {nullptr, "99999", "企业登录名不存在,请重新输入"},
      {nullptr, "10a00", "帐户名错误（4001)"},
      {R"({"op":1021,"state":4002})", "10000", "系统错误(4002)"},
      {R"({"op":1021,"state":4321})", "10000", "系统错误(4321)"},
      {R"({"op":1021,"body":"<html>busy</html>"})", "10000", "系统错误(5002)"},
      // A status other than 200 is an empty answer, not a network failure.
      {R"({"op":1021,"http_status":500})", "10000", "系统错误(5001)"},
  };
  // Each case is one attempt. The notice is set beforehand so the test can show that a failed
  // attempt empties it.
  for (const Case& c : cases) {
    if (c.fault) {
      ASSERT_NE(Cloud("POST", "/_test/fault", c.fault).find("1000"), std::string::npos) << c.fault;
    }
    login_->form().SetText("lbLoginNotice", "old notice");
    EXPECT_EQ(LoginExpectingBox(c.company, "1001", "123456"), c.text) << c.company;
    EXPECT_TRUE(LoginVisible());
    EXPECT_EQ(Text("lbLoginNotice"), "");
    EXPECT_FALSE(MainVisible());
    EXPECT_FALSE(closed_);
  }
  // No case got past the first stage, so the application login was never requested.
  EXPECT_TRUE(Received("2001").empty());
}

TEST_F(LoginWindowTest, WrongPasswordAtTheApplicationLogin) {
  EXPECT_EQ(LoginExpectingBox("10000", "1001", "bad"), "用户名或密码错误(1004).");
  // A wrong password stops before code 1000 is sent.
  EXPECT_TRUE(Received("1000").empty());
  ASSERT_TRUE(Cloud("POST", "/_test/fault", R"({"op":2001,"http_status":404})").find("1000") != std::string::npos);
  EXPECT_EQ(LoginExpectingBox("10000", "1001", "123456"), "登录应用系统错误(5002)");
  EXPECT_FALSE(MainVisible());
}

// An unreachable server: the control's line settings dialog, and when it
// is closed the program ends (the login window closes); no message box.
TEST_F(LoginWindowTest, NetworkFailureOpensTheLineSettingsThenEnds) {
  Close();
  // Nothing listens on port 1, so the very first request fails to connect.
  Open("[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=1\r\n[Pellmark]\r\nCompany=10000\r\nUser=1001\r\n");
  // Both watchers are created before the click. One waits for the control's line settings dialog
  // by window class, the other for message boxes, and none of the latter must appear.
  BoxWatcher dialogs(L"LarkdialSysParam");
  BoxWatcher boxes;
  login_->form().Click("btnLogin");
  ASSERT_TRUE(PumpUntil([&] { return closed_; }, 30000));
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "岚拓云-线路设置");
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_FALSE(MainVisible());
}

TEST_F(LoginWindowTest, CancelClosesTheWindow) {
  // A window closed with Cancel is destroyed, not hidden, and it reports through onClosed.
  login_->form().Click("btnCancel");
  ASSERT_TRUE(PumpUntil([&] { return closed_; }, 5000));
  EXPECT_FALSE(IsWindow(login_->hwnd()));
}

}  // namespace
