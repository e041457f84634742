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

#include "cloud/win/http.h"
#include "desktop/app.h"
#include "desktop/core/update.h"
#include "desktop/uContainer.h"
#include "desktop/uMain.h"
#include "tests/wine/desktop/desktop_testing.h"
#include "tests/wine/host/testhost.h"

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
  return CloudAt(kPort, method, path, body);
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

TEST_F(UpdateCheckTest, MissingUpdaterDoesNotEndTheProgram) {
  std::error_code ec;
  fs::remove(Install() / "LDUpgrade.exe", ec);
  Answer(R"({"State":1000,"urlRealHostIP":"127.0.0.1","urlRealHostPort":18111,"urlUpgradeHost":"127.0.0.1",)"
         R"("urlUpgradePort":18111,"LarkdialUpgradeInfo":[{"File":"new.dll","Path":"new.dll","url":"new.dll",)"
         R"("Ver":"1.0.0.0"}]})");
  BoxWatcher boxes;
  StartUp();
  EXPECT_FALSE(closed_);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  EXPECT_TRUE(login_->form().Enabled("btnLogin"));
  EXPECT_NE(Log().find("LDUpgrade.exe"), std::string::npos) << Log();
}

// Whatever the cloud answers that is no usable update answer, the agent
// gets to the login: nothing is shown, the program does not end, and the
// log says why there was no update. Each of these used to end the program
// or stop it with a message at every start.
struct NoUpdateCase {
  const char* name;
  const char* fault;   // armed on the update request, or nullptr
  const char* answer;  // UpgradeInfo.json, or nullptr for the cloud's own
  const char* logged;
  const char* host;    // the login's server afterwards
  int port;
};

const NoUpdateCase kNoUpdateCases[] = {
    {"State4001", R"({"op":"upgradeinfo","state":4001})", nullptr, "错误(4001)", "127.0.0.1", kPort},
    {"WebPage", R"({"op":"upgradeinfo","body":"<html>busy</html>"})", nullptr, "不是 JSON", "127.0.0.1", kPort},
    {"EmptyBody", R"({"op":"upgradeinfo","body":""})", nullptr, "为空", "127.0.0.1", kPort},
    {"Status500", R"({"op":"upgradeinfo","http_status":500})", nullptr, "HTTP 状态 500", "127.0.0.1", kPort},
    {"Status404", R"({"op":"upgradeinfo","http_status":404})", nullptr, "HTTP 状态 404", "127.0.0.1", kPort},
    {"Dropped", R"({"op":"upgradeinfo","drop":true})", nullptr, "更新检查失败", "127.0.0.1", kPort},
    // A newer file, but the updater would refuse the answer: no update
    // server, or an entry without its address on the server.
    {"NoUpgradeHost", nullptr,
     R"({"State":1000,"urlRealHostIP":"localhost","urlRealHostPort":18112,"urlUpgradePort":{port},)"
     R"("LarkdialUpgradeInfo":[{"File":"n","Path":"new.dll","url":"new.dll","Ver":"1.0.0.0"}]})",
     "urlUpgradeHost", "localhost", 18112},
    {"EntryWithoutUrl", nullptr,
     R"({"State":1000,"urlRealHostIP":"localhost","urlRealHostPort":18112,"urlUpgradeHost":"{host}",)"
     R"("urlUpgradePort":{port},"LarkdialUpgradeInfo":[{"File":"n","Path":"new.dll","Ver":"1.0.0.0"}]})",
     "\"url\"", "localhost", 18112},
    // The updater never fetches a file outside its directory.
    {"PathOutside", nullptr,
     R"({"State":1000,"urlRealHostIP":"localhost","urlRealHostPort":18112,"urlUpgradeHost":"{host}",)"
     R"("urlUpgradePort":{port},"LarkdialUpgradeInfo":[{"File":"n","Path":"..\\new.dll","url":"new.dll",)"
     R"("Ver":"1.0.0.0"}]})",
     "..\\new.dll", "localhost", 18112},
};

class NoUpdateTest : public UpdateCheckTest, public ::testing::WithParamInterface<NoUpdateCase> {};

TEST_P(NoUpdateTest, GoesOnToTheLogin) {
  const NoUpdateCase& c = GetParam();
  if (c.fault) Fault(c.fault);
  if (c.answer) Answer(c.answer);
  BoxWatcher boxes;
  StartUp();
  PumpFor(300);
  EXPECT_FALSE(closed_);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  EXPECT_TRUE(IsWindowVisible(login_->hwnd()));
  EXPECT_TRUE(login_->form().Enabled("btnLogin"));
  EXPECT_EQ(login_->form().Text("eCompanyID"), "10000") << "the normal start-up followed";
  EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  EXPECT_EQ(login_->Host(), c.host);
  EXPECT_EQ(login_->Port(), c.port);
  EXPECT_FALSE(HandedOver());
}

INSTANTIATE_TEST_SUITE_P(Answers, NoUpdateTest, ::testing::ValuesIn(kNoUpdateCases),
                         [](const ::testing::TestParamInfo<NoUpdateCase>& i) { return std::string(i.param.name); });

TEST_F(UpdateCheckTest, SlowServerDoesNotHoldTheLoginAndItsLateAnswerIsDropped) {
  // The late answer would hand over; it must not, once the login has begun.
  Answer(R"({"State":1000,"urlRealHostIP":"localhost","urlRealHostPort":18112,"urlUpgradeHost":"{host}",)"
         R"("urlUpgradePort":{port},"LarkdialUpgradeInfo":[{"File":"n","Path":"new.dll","url":"new.dll",)"
         R"("Ver":"1.0.0.0"}]})");
  Fault(R"({"op":"upgradeinfo","delay_ms":4000})");
  login_->updateCheckLimitMs = 1000;
  BoxWatcher boxes;
  StartUp();
  EXPECT_FALSE(closed_);
  // The login went on at the limit, before the answer came.
  EXPECT_NE(Log().find("没有结果"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("太晚"), std::string::npos) << Log();
  EXPECT_EQ(login_->Host(), "127.0.0.1");
  ASSERT_TRUE(PumpUntil([&] { return Log().find("太晚") != std::string::npos; }, 8000)) << Log();
  PumpFor(300);
  EXPECT_FALSE(closed_);
  EXPECT_FALSE(HandedOver());
  EXPECT_EQ(login_->Host(), "127.0.0.1") << "the late answer's server is not taken either";
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

TEST_F(UpdateCheckTest, WhatTheAgentTypesDuringTheCheckStays) {
  Fault(R"({"op":"upgradeinfo","delay_ms":1500})");
  // Set by the program, not typed: the settings' value replaces it.
  login_->form().SetText("eUserID", "9999");
  login_->StartUp();
  login_->Show();
  // The agent replaces the enterprise account while the check runs.
  const HWND company = login_->form().Handle("eCompanyID");
  SetFocus(company);
  SendMessageW(company, EM_SETSEL, 0, -1);
  for (wchar_t ch : std::wstring(L"20001")) SendMessageW(company, WM_CHAR, ch, 0);
  ASSERT_EQ(login_->form().Text("eCompanyID"), "20001");
  ASSERT_TRUE(PumpUntil([&] { return closed_ || login_->form().Enabled("btnLogin"); }, 10000));
  EXPECT_EQ(login_->form().Text("eCompanyID"), "20001") << "typed text overwritten by the settings";
  EXPECT_EQ(login_->form().Text("eUserID"), "1001") << "an untouched field is filled from the settings";
  DWORD from = 0, to = 0;
  SendMessageW(company, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 5u) << "the caret stays where the agent left it";
  EXPECT_EQ(to, 5u);
}

}  // namespace
