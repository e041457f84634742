// The login window's update check at start-up, against the reference cloud
// on port 18111: the answer is written by the test into the cloud's update
// folder (or a fault is armed), the installation is a scratch folder with a
// stand-in LDUpgrade.exe that records the command line it was given.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/update.h"
#include "desktop_testing.h"
#include "testhost.h"
#include "uContainer.h"
#include "app.h"
#include "uMain.h"
#include "win/http.h"

using desktoptest::LoginSession;
using lark::desktop::TfmContainer;
using lark::desktop::TmForm;
using namespace testhost;
using namespace desktoptest;
namespace fs = std::filesystem;

namespace {

constexpr int kPort = 18111;

fs::path Bin() {
  fs::path p = fs::u8path(BinDir());
  return p.has_filename() ? p : p.parent_path();  // without the trailing backslash
}
// build/refcloud-desktop-update/upgrade; this program lives in build/win/bin.
fs::path UpgradeDir() { return Bin().parent_path().parent_path() / "refcloud-desktop-update" / "upgrade"; }
fs::path Install() { return Bin() / "desktop-update-install"; }
fs::path IniFile() { return Bin() / "Larkdial.ini"; }

void Write(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string Cloud(const char* method, const std::string& path, const std::string& body = "") {
  lark::cloud::THttpOptions o;
  o.receiveMs = 5000;
  auto r = lark::cloud::HttpExchange(method, "http://127.0.0.1:" + std::to_string(kPort) + path,
                                     body.empty() ? "" : "Content-Type: application/json\r\n", body, o);
  return r.ok ? r.body : "";
}


class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RegisterControl(), S_OK); }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ASSERT_NE(Cloud("POST", "/_test/reset", "{}"), "") << "the reference cloud on port 18111 does not answer";
    std::error_code ec;
    hadIni_ = fs::exists(IniFile(), ec);
    savedIni_ = Read(IniFile());
    Write(IniFile(), "[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=18111\r\n[Pellmark]\r\nCompany=10000\r\nUser=1001\r\n");
    fs::remove_all(Install(), ec);
    fs::create_directories(Install());
    ASSERT_TRUE(fs::copy_file(Bin() / "ldupgrade_standin.exe", Install() / "LDUpgrade.exe", ec)) << ec.message();
    fs::remove(UpgradeDir() / "UpgradeInfo.json", ec);
    app_ = std::make_unique<lark::desktop::TPellmarkApp>(GetModuleHandleW(nullptr));
    ASSERT_TRUE(app_->Create());
    main_ = &app_->Main();
    login_ = &app_->Login();
    login_->onClosed = [this] { closed_ = true; };
    login_->programDir = Install().u8string() + "\\";
    login_->programFile = Install().u8string() + "\\Pellmark.exe";
  }
  void TearDown() override {
    app_.reset();
    main_ = nullptr;
    login_ = nullptr;
    std::error_code ec;
    fs::remove(UpgradeDir() / "UpgradeInfo.json", ec);
    fs::remove_all(Install(), ec);
    if (hadIni_) Write(IniFile(), savedIni_);
    else fs::remove(IniFile(), ec);
    OleUninitialize();
  }

  void Answer(const std::string& json) { Write(UpgradeDir() / "UpgradeInfo.json", json); }
  void Fault(const std::string& fault) {
    ASSERT_NE(Cloud("POST", "/_test/fault", fault).find("1000"), std::string::npos) << fault;
  }
  // Starts the window as the program does and waits until the check is
  // over: the login button usable, or the window closed.
  void StartUp() {
    login_->StartUp();
    login_->Show();
    EXPECT_FALSE(login_->form().Enabled("btnLogin")) << "no login before the check is over";
    ASSERT_TRUE(PumpUntil([&] { return closed_ || login_->form().Enabled("btnLogin"); }, 20000));
    PumpFor(50);
  }
  bool HandedOver() {
    std::error_code ec;
    return fs::exists(Install() / "handover.txt", ec);
  }
  std::string Log() { return main_->form().Text("Memo1"); }

  std::unique_ptr<lark::desktop::TPellmarkApp> app_;
  TfmContainer* main_ = nullptr;
  TmForm* login_ = nullptr;
  bool closed_ = false;
  std::string savedIni_;
  bool hadIni_ = false;
};

TEST_F(UpdateCheckTest, SameVersionsGoOnWithTheServerOfTheAnswer) {
  // The stand-in has no version resource: 0.0.0.0 on both sides.
  Answer(R"({"State":1000,"urlRealHostIP":"localhost","urlRealHostPort":18112,"urlUpgradeHost":"{host}",)"
         R"("urlUpgradePort":{port},"LarkdialUpgradeInfo":[{"File":"LDUpgrade.exe","Path":"LDUpgrade.exe",)"
         R"("url":"LDUpgrade.exe","Ver":"0.0.0.0"}]})");
  BoxWatcher boxes;
  StartUp();
  EXPECT_FALSE(closed_);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  EXPECT_EQ(login_->Host(), "localhost") << Log();
  EXPECT_EQ(login_->Port(), 18112);
  EXPECT_EQ(login_->form().Text("eCompanyID"), "10000") << "the normal start-up followed";
  PumpFor(300);
  EXPECT_FALSE(HandedOver());
}

TEST_F(UpdateCheckTest, NewerFileHandsOverToTheUpdaterAndCloses) {
  // Quotes inside the answer, also escaped ones inside its strings.
  const std::string answer =
      R"({"State":1000,"urlRealHostIP":"127.0.0.1","urlRealHostPort":18111,"urlUpgradeHost":"127.0.0.1",)"
      R"("urlUpgradePort":18111,"LarkdialUpgradeInfo":[{"File":"say \"hi\".dll","Path":"new.dll",)"
      R"("url":"new.dll","Ver":"1.0.0.0"}]})";
  Answer(answer);
  BoxWatcher boxes;
  StartUp();
  EXPECT_TRUE(closed_);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  ASSERT_TRUE(PumpUntil([&] { return HandedOver(); }, 15000)) << "LDUpgrade.exe did not run";
  const std::string line = Read(Install() / "handover.txt");
  const std::string expected = lark::desktop::HandOverCommandLine(login_->programFile, answer);
  ASSERT_GE(line.size(), expected.size()) << line;
  EXPECT_EQ(line.substr(line.size() - expected.size()), expected) << line;
  EXPECT_NE(line.find("LDUpgrade.exe"), std::string::npos) << line;
  EXPECT_LT(line.find("LDUpgrade.exe"), line.size() - expected.size());
  // Only the two arguments' quotes (and the program's own) are left.
  EXPECT_EQ(expected.find('"', expected.find("\" \"") + 3), expected.size() - 2);
}

TEST_F(UpdateCheckTest, StateOtherThan1000ShowsTheErrorAndEnds) {
  Fault(R"({"op":"upgradeinfo","state":4001})");
  BoxWatcher boxes;
  StartUp();
  ASSERT_TRUE(PumpUntil([&] { return closed_; }, 5000));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "错误(4001)");
  EXPECT_FALSE(HandedOver());
}

TEST_F(UpdateCheckTest, UnreadableStateShowsItsErrorThenErrorZero) {
  Fault(R"({"op":"upgradeinfo","body":"<html>busy</html>"})");
  BoxWatcher boxes;
  StartUp();
  ASSERT_TRUE(PumpUntil([&] { return closed_ && boxes.Texts().size() == 2; }, 5000));
  EXPECT_EQ(boxes.Texts()[1], "错误(0)");
}

TEST_F(UpdateCheckTest, EmptyAnswerShowsSystemErrorAndTheLoginStaysUsable) {
  Fault(R"({"op":"upgradeinfo","http_status":500})");
  BoxWatcher boxes;
  StartUp();
  EXPECT_FALSE(closed_);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "系统错误(5002)");
  EXPECT_TRUE(IsWindowVisible(login_->hwnd()));
  EXPECT_EQ(login_->Host(), "127.0.0.1");
  EXPECT_EQ(login_->Port(), kPort);
}

TEST_F(UpdateCheckTest, NetworkFailureGoesOnWithTheConfiguredServer) {
  Fault(R"({"op":"upgradeinfo","drop":true})");
  BoxWatcher boxes;
  StartUp();
  EXPECT_FALSE(closed_);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  EXPECT_EQ(login_->Host(), "127.0.0.1");
  EXPECT_EQ(login_->Port(), kPort);
  EXPECT_NE(Log().find("更新检查失败"), std::string::npos) << Log();
  EXPECT_FALSE(HandedOver());
}

}  // namespace
