// The web application shell in the whole desktop program (application
// object, real control, real WebBrowser control), signed in against the
// reference cloud on port 18131, with calls rung through the simulated box.
//
// This Wine has no HTML engine: the browser really requests each page (the
// reference cloud sees it) and then reports a navigation error, never a
// loaded document. Navigations are therefore judged by the addresses of
// BeforeNavigate2 and by the requests the cloud received, not by pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/win/http.h"
#include "desktop/app.h"
#include "desktop/core/webshell.h"
#include "tests/wine/desktop/desktop_testing.h"
#include "tests/wine/host/testhost.h"

using lark::desktop::TPellmarkApp;
using lark::desktop::TfmContainer;
using nlohmann::json;
using namespace testhost;
using namespace desktoptest;

namespace {

constexpr int kPort = 18131;
const std::string kBase = "http://127.0.0.1:" + std::to_string(kPort);
constexpr char kPwd[] = "E10ADC3949BA59ABBE56E057F20F883E";  // MD5 of 123456

std::string Cloud(const char* method, const std::string& path, const std::string& body = "",
                  const char* type = "application/json") {
  return CloudAt(kPort, method, path, body, type);
}

// The page requests the cloud received (the browser's), as decoded
// parameter objects with the path.
std::vector<json> PageRequests() {
  std::vector<json> out;
  json j = json::parse(Cloud("GET", "/_test/received"), nullptr, false);
  if (j.is_discarded() || !j.contains("requests")) return out;
  for (const auto& r : j["requests"])
    if (r.value("op", json()).is_string() && r["op"] == "page") out.push_back(r);
  return out;
}

// Form encoding of UTF-8 for the phone book form.
std::string FormValue(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

using QS = int32_t(__stdcall*)(const char*);

class WebShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RegisterControl(), S_OK); }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ini_.emplace();
    ASSERT_NE(Cloud("POST", "/_test/reset", "{}"), "") << "the reference cloud on port 18131 does not answer";
  }
  void TearDown() override {
    if (box_) box_("onhook");
    PumpFor(100);
    app_.reset();
    ini_.reset();
    OleUninitialize();
  }

  // The program with the given popup mode, signed in, the main window shown.
  void SignIn(int popupMode) {
    WriteIni("[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(kPort) +
             "\r\n[Pellmark]\r\nCompany=10000\r\nUser=1001\r\nShowLog=1\r\nAPPPopupMode=" +
             std::to_string(popupMode) + "\r\n");
    app_ = std::make_unique<TPellmarkApp>(GetModuleHandleW(nullptr));
    ASSERT_TRUE(app_->Create());
    ASSERT_TRUE(bool(app_->Shell().Browser())) << Main().form().Text("Memo1");
    app_->Shell().Browser().onBeforeNavigate = [this](const std::string& a) { navigated_.push_back(a); };
    app_->Shell().openExternal = [this](const std::string& a) { external_.push_back(a); };
    app_->Login().PrepareLogin();
    app_->Login().Show();
    app_->Login().form().SetText("ePSW", "123456");
    app_->Login().form().Click("btnLogin");
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Main().hwnd()) != FALSE; }, 20000))
        << "log: " << Main().form().Text("Memo1");
    HMODULE box = GetModuleHandleW(L"QlinkUsb.dll");
    ASSERT_NE(box, nullptr);
    box_ = reinterpret_cast<QS>(GetProcAddress(box, "QS_Command"));
    ASSERT_TRUE(PumpUntil([&] { return Main().form().Text("sStatusBar1Panel0") == "设备正常"; }, 10000));
  }

  TfmContainer& Main() { return app_->Main(); }
  std::string RingUrl() { return kBase + "/Modules/Crm/Ring.aspx"; }
  std::string Query() { return std::string("?EnterpriseID=10000&UserAccount=1001&PWD=") + kPwd; }
  std::string LogText() { return Main().form().Text("Memo1"); }

  // One call of `number` through the box; the addresses navigated from the
  // ring until `settleMs` after the call set-up.
  std::vector<std::string> Ring(const std::string& number, DWORD settleMs = 1500) {
    navigated_.clear();
    box_(("call " + number).c_str());
    PumpUntil([&] { return LogText().find("<Evt:3>") != std::string::npos; }, 5000);
    PumpFor(settleMs);
    box_("onhook");
    PumpFor(100);
    return navigated_;
  }
  std::vector<std::string> Navigated() { return navigated_; }

  std::unique_ptr<TPellmarkApp> app_;
  QS box_ = nullptr;
  std::vector<std::string> navigated_, external_;
  std::optional<SavedIni> ini_;
};

TEST_F(WebShellTest, AfterLoginTheWindowIsDressedAndTheBusinessPageOpens) {
  SignIn(0);
  wchar_t title[128] = {};
  GetWindowTextW(Main().hwnd(), title, 128);
  EXPECT_EQ(Utf8(title).rfind("岚拓云-", 0), 0u) << Utf8(title);
  EXPECT_FALSE(Main().form().Visible("btnDemo"));

  // Two menus from the answer, right to left, then the business label.
  auto& shell = app_->Shell();
  const auto boxes = shell.HeaderBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(Main().form().Text(shell.HeaderLabelName(0)), "客户管理");
  EXPECT_EQ(Main().form().Text(shell.HeaderLabelName(1)), "话务管理");
  EXPECT_EQ(Main().form().Text(shell.BusinessLabelName()), "业务受理");
  const int panel = Main().form().GetBox("pnlHead").w;
  EXPECT_EQ(boxes[0].left + boxes[0].width, panel - 10 - 16);
  EXPECT_EQ(boxes[0].left - (boxes[1].left + boxes[1].width), 16);
  EXPECT_EQ(boxes[1].left - (boxes[2].left + boxes[2].width), 16);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(LogText().find(lark::desktop::HeaderLabelLogLine(i, boxes[i])), std::string::npos) << i;
    const auto b = Main().form().GetBox(shell.HeaderLabelName(i));
    EXPECT_EQ(b.x, boxes[i].left);
    EXPECT_EQ(b.y + b.h, 60 - 8);
  }

  // The business page with an empty call, in the log view and the browser.
  const std::string first = RingUrl() + Query() +
                            "&CallInfo={%22CALLTYPE%22:0,%22TELENOTYPE%22:0,%22ORITELENO%22:%22%22,"
                            "%22TELENO%22:%22%22,%22INFO%22:%22%22}";
  ASSERT_TRUE(PumpUntil([&] { return !navigated_.empty(); }, 5000));
  EXPECT_EQ(navigated_.front(), first);
  EXPECT_NE(LogText().find(Query() + "\r\n"), std::string::npos);
  EXPECT_NE(LogText().find(first), std::string::npos);
  EXPECT_TRUE(Main().form().Visible("WebBrowser1"));
  EXPECT_FALSE(Main().form().Visible("Memo1"));
  // Wine really asks the cloud for the page, with the call readable there.
  ASSERT_TRUE(PumpUntil([&] { return !PageRequests().empty(); }, 5000));
  const json page = PageRequests().front();
  EXPECT_EQ(page["path"], "/Modules/Crm/Ring.aspx");
  EXPECT_EQ(json::parse(page["params"]["CallInfo"].get<std::string>())["CALLTYPE"], 0);

  // A wider window: the labels keep their distance from the right edge.
  RECT r{};
  GetWindowRect(Main().hwnd(), &r);
  SetWindowPos(Main().hwnd(), nullptr, 0, 0, r.right - r.left + 200, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  PumpFor(50);
  const int wider = Main().form().GetBox("pnlHead").w;
  EXPECT_EQ(wider, panel + 200);
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = i < 2 ? shell.HeaderLabelName(i) : shell.BusinessLabelName();
    EXPECT_EQ(Main().form().GetBox(name).x, boxes[i].left + 200) << name;
  }

  // The business label opens the page again.
  navigated_.clear();
  Main().form().Click(shell.BusinessLabelName());
  PumpUntil([&] { return !navigated_.empty(); }, 3000);
  EXPECT_EQ(navigated_, std::vector<std::string>{first});
}

// The popup rule of every mode: which events open the business page, and
// with which CallInfo.
TEST_F(WebShellTest, PopupRuleOfEveryMode) {
  SignIn(0);
  auto& shell = app_->Shell();
  const std::string page = shell.PopupPage();
  EXPECT_EQ(page, RingUrl());
  PumpFor(300);
  struct Case {
    int mode;
    const char* number;
    std::vector<std::string> callInfos;  // one per navigation, in order
  } cases[] = {
      // Mode 0: at call set-up with the short form; the cloud entry opens nothing.
      {0, "13800138000",
       {"{%22CALLTYPE%22:0,%22TELENOTYPE%22:3,%22ORITELENO%22:%2213800138000%22,%22TELENO%22:%2213800138000%22,"
        "%22INFO%22:%22"}},
      // Mode 1: only when the cloud entry arrives, with all ten keys; TELENO
      // is the entry's own number, which this cloud's answer does not carry.
      {1, "13800138000",
       {"{%22CALLTYPE%22:0,%22TELENOTYPE%22:3,%22ORITELENO%22:%2213800138000%22,%22TELENO%22:%22%22,"
        "%22INFO%22:%22"}},
      // Mode 1 and a short service number: at once, TELENO = ORITELENO.
      {1, "110",
       {"{%22CALLTYPE%22:0,%22TELENOTYPE%22:1,%22ORITELENO%22:%22110%22,%22TELENO%22:%22110%22,%22INFO%22:%22"}},
      // Any other mode: as mode 1, with the short form.
      {2, "13800138000",
       {"{%22CALLTYPE%22:0,%22TELENOTYPE%22:3,%22ORITELENO%22:%2213800138000%22,%22TELENO%22:%2213800138000%22,"
        "%22INFO%22:%22"}},
  };
  for (const Case& c : cases) {
    shell.SetPopup(c.mode, page);
    const auto got = Ring(c.number);
    ASSERT_EQ(got.size(), c.callInfos.size()) << "mode " << c.mode << " " << c.number;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].rfind(page + Query() + "&CallInfo=" + c.callInfos[i], 0), 0u)
          << "mode " << c.mode << ": " << got[i];
      const bool full = got[i].find("CLIENTNAME") != std::string::npos;
      EXPECT_EQ(full, c.mode == 1) << got[i];
    }
    if (c.mode == 1 && std::string(c.number) == "13800138000") {
      EXPECT_NE(got[0].find("%22CLIENTNAME%22:%22王建国%22"), std::string::npos) << got[0];
    }
  }
}

// A phone-book name with a quotation mark, "&", "#" and "%" reaches the page
// whole: escaped in the JSON and in the address.
TEST_F(WebShellTest, HostileClientNameReachesThePageWhole) {
  const std::string name = "周\"小&明#100%";
  ASSERT_NE(Cloud("POST", "/Modules/Crm/SaveClient.aspx",
                  "buid=10000&number=075586001234&clientname=" + FormValue(name) +
                      "&companyname=" + FormValue("岚拓&Co") + "&province=&city=&corp=&tag=&note=",
                  "application/x-www-form-urlencoded"),
            "");
  SignIn(1);
  PumpFor(300);
  Cloud("POST", "/_test/reset", "{\"keep_data\":true}");
  const auto got = Ring("075586001234", 2500);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("%22CLIENTNAME%22:%22周\\%22小%26明%23100%25%22"), std::string::npos) << got[0];
  EXPECT_EQ(got[0].find('#'), std::string::npos);
  // The cloud got the request whole and reads the exact name back.
  ASSERT_TRUE(PumpUntil([&] { return !PageRequests().empty(); }, 5000));
  const json p = PageRequests().back();
  const json info = json::parse(p["params"]["CallInfo"].get<std::string>(), nullptr, false);
  ASSERT_TRUE(info.is_object()) << p.dump();
  EXPECT_EQ(info["CLIENTNAME"], name);
  EXPECT_EQ(info["COMPANYNAME"], "岚拓&Co");
  EXPECT_EQ(p["params"]["UserAccount"], "1001");
}

TEST_F(WebShellTest, TitleBarPagesCompanyLabelAndMenuEntries) {
  SignIn(0);
  PumpFor(300);
  navigated_.clear();
  Main().Command(TfmContainer::kCmdAccountCentre);
  Main().Command(TfmContainer::kCmdCallRecords);
  Main().Command(TfmContainer::kCmdUnanswered);
  Main().form().Click("lbCompany");
  PumpFor(200);
  EXPECT_EQ(external_, (std::vector<std::string>{"Http://127.0.0.1:8081/", kBase + "/"}));
  EXPECT_EQ(navigated_, (std::vector<std::string>{
                            "http://127.0.0.1:8081/Modules/Dvs/TalkList.aspx?buid=10000&agentid=1000001",
                            "http://127.0.0.1:8081/Modules/Dvs/MissCall.aspx?buid=10000&agentid=1000001"}));

  // The log view replaced by the browser when a page opens.
  Main().ShowLogView(true);
  navigated_.clear();
  auto& shell = app_->Shell();
  // The second entry of the first menu, chosen with the keyboard inside the
  // menu's own loop.
  std::vector<std::string> steps;
  shell.onMenuStep = [&](const std::string& s) { steps.push_back(s); };
  POINT inside{};
  shell.cursorPos = [&] {
    inside = {shell.PopupPoint().x + 10, shell.PopupPoint().y + 10};
    return inside;
  };
  int keys = 0;
  SetTimer(Main().hwnd(), 77, 150, nullptr);
  Main().onTimerTick = [&, previous = Main().onTimerTick] {
    previous();
    if (shell.MenuOpen() && keys < 3) {
      const WORD vk = keys < 2 ? VK_DOWN : VK_RETURN;
      PostMessageW(Main().hwnd(), WM_KEYDOWN, vk, 0);
      PostMessageW(Main().hwnd(), WM_KEYUP, vk, 0);
      ++keys;
    }
  };
  shell.OpenHeaderMenu(0);
  PumpFor(100);
  EXPECT_EQ(steps, (std::vector<std::string>{"open 0", "choose 0.1"}));
  EXPECT_EQ(navigated_, (std::vector<std::string>{kBase + "/Modules/Crm/Client.aspx?buid=10000&tel="}));
  EXPECT_FALSE(Main().form().Visible("Memo1"));
  EXPECT_FALSE(shell.MenuOpen());
}

// The open header menu follows the pointer: onto the next label it switches,
// more than 16 pixels below the menu it closes.
TEST_F(WebShellTest, HeaderMenuTrackingByPointerPositions) {
  SignIn(0);
  PumpFor(300);
  auto& shell = app_->Shell();
  const auto boxes = shell.HeaderBoxes();
  std::vector<std::string> steps;
  shell.onMenuStep = [&](const std::string& s) { steps.push_back(s); };
  // The label's middle in screen coordinates.
  auto labelMiddle = [&](size_t i) {
    POINT p{boxes[i].left + boxes[i].width / 2, boxes[i].top + boxes[i].height / 2};
    ClientToScreen(Main().hwnd(), &p);
    return p;
  };
  int tick = 0;
  shell.cursorPos = [&] {
    ++tick;
    const POINT pop = shell.PopupPoint();
    if (shell.CurrentMenu() == 0) return tick < 3 ? POINT{pop.x + 5, pop.y + 5} : labelMiddle(1);
    return tick < 8 ? POINT{pop.x + 5, pop.y + 5} : POINT{pop.x + 5, pop.y + shell.MenuExtent(shell.HeaderMenu(1)) + 40};
  };
  shell.OpenHeaderMenu(0);
  PumpFor(100);
  EXPECT_EQ(steps, (std::vector<std::string>{"open 0", "close", "open 1", "close"}));
  EXPECT_FALSE(shell.MenuOpen());
}

}  // namespace
