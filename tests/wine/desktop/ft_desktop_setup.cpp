// The setup window TfmSetup and the about window TfmAbout in the test's own
// process, beside the main window with the real control: what the setup
// window shows for a settings file, what its save writes to Larkdial.ini
// (keys, order, invalid entries), its two openings (first start without the
// file, and "系统配置" with the control reloading), and the about window's
// values and links. No cloud is involved.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/win/ini.h"
#include "desktop/app.h"
#include "desktop/uAbout.h"
#include "desktop/uContainer.h"
#include "desktop/uMain.h"
#include "desktop/ufmSetup.h"
#include "tests/wine/desktop/desktop_testing.h"
#include "tests/wine/host/testhost.h"

using desktoptest::LoginSession;
using lark::desktop::TfmAbout;
using lark::desktop::TfmContainer;
using lark::desktop::TfmSetup;
using lark::desktop::TmForm;
using namespace testhost;
using namespace desktoptest;

namespace {

// Any failure to read the attributes counts as absent, not only a missing file.
bool IniExists() { return GetFileAttributesW(Wide(IniPath()).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file's lines without line endings and without blank lines, so expectations compare only
// sections and keys.
std::vector<std::string> IniLines() {
  std::vector<std::string> out;
  std::istringstream in(ReadFileBytes(IniPath()));
  std::string line;
  while (std::getline(in, line)) {
    // std::getline splits on LF only, so each CRLF line keeps its CR until it is dropped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Runs fn once, later, on this thread: also inside a modal window's own
// message loop, where the test cannot otherwise reach.
std::function<void()> g_soon;
// A thread timer (null window), killed first so that it fires once. g_soon is moved out and
// cleared before fn runs, so fn may call RunSoon again and its new function is not wiped
// afterwards.
void CALLBACK SoonProc(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto fn = std::move(g_soon);
  g_soon = nullptr;
  if (fn) fn();
}
// Only one function is pending at a time. A second call before the first timer fires replaces
// g_soon and starts a second timer. The first timer to fire runs the newer function, and the other
// finds g_soon empty. The 150 ms delay lets a modal loop started right after this call be running
// when the timer is dispatched.
void RunSoon(std::function<void()> fn) {
  g_soon = std::move(fn);
  SetTimer(nullptr, 0, 150, SoonProc);
}

// What a form's Image control shows at (x, y) of its box, once painted.
COLORREF ImagePixel(lark::ui::Form& f, const char* name, int x, int y) {
  const HWND h = f.Handle(name);
  // The synchronous repaint of the form and all its children, followed by GdiFlush, makes the
  // drawing finished before GetPixel reads it.
  RedrawWindow(f.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  HDC dc = GetDC(h);
  // x and y are in the form's unscaled units and go through f.Scale before reading from the
  // control's own DC.
  const COLORREF c = GetPixel(dc, f.Scale(x), f.Scale(y));
  ReleaseDC(h, dc);
  return c;
}

// The drawings are white on a blue tile with rounded corners that let the
// window's colour through.
void ExpectTileImage(lark::ui::Form& f, const char* name, int w, int h, POINT white, POINT blue) {
  const lark::ui::Box box = f.GetBox(name);
  EXPECT_EQ(box.w, w);
  EXPECT_EQ(box.h, h);
  const COLORREF corner = ImagePixel(f, name, 0, 0);
  EXPECT_EQ(corner, f.FormBackColor()) << std::hex << corner;
  const COLORREF w0 = ImagePixel(f, name, white.x, white.y);
  // White and blue are checked as ranges, not exact colours: white needs R and G of at least 230,
  // blue needs B above 150 and R below 90.
  EXPECT_GE(GetRValue(w0), 230) << std::hex << w0;
  EXPECT_GE(GetGValue(w0), 230) << std::hex << w0;
  const COLORREF b0 = ImagePixel(f, name, blue.x, blue.y);
  EXPECT_GT(GetBValue(b0), 150) << std::hex << b0;
  EXPECT_LT(GetRValue(b0), 90) << std::hex << b0;
}

// WS_SYSMENU carries the caption's close button, which the first-run opening must lack and "系统配置"
// must have.
bool HasSystemMenu(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_SYSMENU) != 0; }

// Each test starts without Larkdial.ini, with a fresh main window and a fresh setup window owned
// by it.
class SetupWindowTest : public ::testing::Test {
 protected:
  // The control is registered once for the whole suite; every test embeds it through TfmContainer.
  static void SetUpTestSuite() { ASSERT_EQ(RegisterControl(), S_OK); }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // ini_ is emplaced before the file is deleted and reset only after both windows are gone.
    ini_.emplace();
    DeleteFileW(Wide(IniPath()).c_str());
    main_ = std::make_unique<TfmContainer>(GetModuleHandleW(nullptr), LoginSession());
    ASSERT_TRUE(main_->Create());
    // The setup window takes the main window's handle as owner and its skins, so main_ must be
    // created first.
    setup_ = std::make_unique<TfmSetup>(GetModuleHandleW(nullptr), main_->hwnd(), main_->form().Skins());
    // Error texts are collected in errors_, so tests can compare them word for word.
    setup_->showError = [this](const std::string& m) { errors_.push_back(m); };
  }
  void TearDown() override {
    // Teardown runs in reverse: the owned setup window before its owner, then ini_, then OLE.
    setup_.reset();
    main_.reset();
    ini_.reset();
    OleUninitialize();
  }

  lark::ui::Form& F() { return setup_->form(); }
  // The radio is clicked before the extension fields are set, so they may already be disabled.
  // SetText still fills them, which ExtensionFieldsAreSavedWhileDisabled relies on.
  void Fill(const char* area, const char* length, bool extension, const char* ext, const char* prefix,
            const char* cid) {
    F().SetText("sEMyCityCode", area);
    F().SetText("sELocTelLength", length);
    F().Click(extension ? "sRBExtLine" : "sRBDirLine");
    F().SetText("sEExtLength", ext);
    F().SetText("sCombPrefix", prefix);
    F().SetText("sCombCIDPrefix", cid);
  }
  // Shown modeless, so that "stays open" and "closes" can be seen.
  void LoadAndShow() {
    setup_->Load();
    F().Show(false);
    ASSERT_TRUE(IsWindowVisible(setup_->hwnd()));
  }
  // A successful save hides the window; a refused save leaves it visible.
  bool Open() { return IsWindowVisible(setup_->hwnd()) != FALSE; }

  std::unique_ptr<TfmContainer> main_;
  std::unique_ptr<TfmSetup> setup_;
  std::vector<std::string> errors_;
  std::optional<SavedIni> ini_;
};

TEST_F(SetupWindowTest, WithoutTheFileShowsTheWindowsDefaults) {
  setup_->Load();
  lark::ui::Form& f = F();
  EXPECT_EQ(f.Title(), "");
  EXPECT_EQ(f.ClientSize().cx, 456);
  EXPECT_EQ(f.ClientSize().cy, 288);
  EXPECT_EQ(f.Text("lbTitle"), "云座席设置");
  EXPECT_EQ(f.Text("lbPlatform"), "企业云通讯SAAS应用平台");
  EXPECT_EQ(f.Text("lbProduct"), "岚拓云");
  EXPECT_EQ(f.Text("lbPrompt"), "请设置您的区域和电话线路属性。");
  EXPECT_EQ(f.Text("grpArea"), "区域设置");
  EXPECT_EQ(f.Text("grpLine"), "电话线路设置");
  EXPECT_EQ(f.Text("btnSaveIni"), "保存设置");
  EXPECT_EQ(f.Text("sWebLabel1"), "如何设置区域和电话线路?");
  // sCombCIDPrefix has one more item than sCombPrefix: the blank entry at index 0.
  EXPECT_EQ(f.ItemCount("sCombPrefix"), 10);
  EXPECT_EQ(f.Item("sCombCIDPrefix", 0), " ");
  EXPECT_EQ(f.ItemCount("sCombCIDPrefix"), 11);

  EXPECT_EQ(f.Text("sEMyCityCode"), "");
  EXPECT_EQ(f.Text("sELocTelLength"), "8");
  EXPECT_TRUE(f.Checked("sRBDirLine"));
  EXPECT_FALSE(f.Checked("sRBExtLine"));
  EXPECT_EQ(f.Text("sEExtLength"), "3");
  EXPECT_EQ(f.Text("sCombPrefix"), "9");
  EXPECT_EQ(f.Text("sCombCIDPrefix"), "9");
  // With the direct line checked, which is the default, the three extension fields start disabled.
  for (const char* name : {"sEExtLength", "sCombPrefix", "sCombCIDPrefix"}) EXPECT_FALSE(f.Enabled(name)) << name;
  EXPECT_FALSE(IniExists()) << "opening must not create the file";

  // The radio buttons switch the extension fields.
  f.Click("sRBExtLine");
  for (const char* name : {"sEExtLength", "sCombPrefix", "sCombCIDPrefix"}) EXPECT_TRUE(f.Enabled(name)) << name;
  f.Click("sRBDirLine");
  for (const char* name : {"sEExtLength", "sCombPrefix", "sCombCIDPrefix"}) EXPECT_FALSE(f.Enabled(name)) << name;
}

TEST_F(SetupWindowTest, ShowsItsImage) {
  LoadAndShow();
  // A tooth of the gear at the top, the blue between two teeth.
  ExpectTileImage(F(), "Image1", 40, 40, {20, 5}, {26, 6});
}

TEST_F(SetupWindowTest, ShowsTheValuesOfTheFile) {
  // LineType=1 selects the extension line, and an empty PrefixCID shows as an empty combo text
  // rather than a default.
  WriteIni("[OstrevoCloud]\r\nAreaCode=0571\r\nLocalTelLength=7\r\nLineType=1\r\nExtNoLen=4\r\n"
           "PrefixDTMF=0\r\nPrefixCID=\r\n");
  setup_->Load();
  EXPECT_EQ(F().Text("sEMyCityCode"), "0571");
  EXPECT_EQ(F().Text("sELocTelLength"), "7");
  EXPECT_FALSE(F().Checked("sRBDirLine"));
  EXPECT_TRUE(F().Checked("sRBExtLine"));
  EXPECT_EQ(F().Text("sEExtLength"), "4");
  EXPECT_EQ(F().Text("sCombPrefix"), "0");
  EXPECT_EQ(F().Text("sCombCIDPrefix"), "");
  for (const char* name : {"sEExtLength", "sCombPrefix", "sCombCIDPrefix"}) EXPECT_TRUE(F().Enabled(name)) << name;

  // Reopening reads the file again: a direct line now, and bad integers
  // show the defaults.
  WriteIni("[OstrevoCloud]\r\nLineType=0\r\nLocalTelLength=abc\r\nExtNoLen=\r\n");
  // LocalTelLength "abc" falls back to 8 and an empty ExtNoLen to 3. LineType=0 disables the
  // extension fields again.
  setup_->Load();
  EXPECT_TRUE(F().Checked("sRBDirLine"));
  EXPECT_FALSE(F().Checked("sRBExtLine"));
  EXPECT_EQ(F().Text("sELocTelLength"), "8");
  EXPECT_EQ(F().Text("sEExtLength"), "3");
  EXPECT_FALSE(F().Enabled("sEExtLength"));
}

// An existing foreign section stays first and the new section is appended. The keys follow a fixed
// order (AreaCode, LocalTelLength, PrefixDTMF, LineType, PrefixCID, ExtNoLen), not the form's
// field order. The prefix " 0 " is saved as "0", and the blank CID item is saved as an empty
// value.
TEST_F(SetupWindowTest, SaveWritesTheSixKeysInOrderAndCloses) {
  WriteIni("[Pellmark]\r\nCompany=10000\r\n");
  LoadAndShow();
  Fill("0755", "8", true, "4", " 0 ", "9");
  // This replaces the "9" that Fill typed, so the saved CID comes from the blank item.
  F().Select("sCombCIDPrefix", 0);  // the blank item
  F().Click("btnSaveIni");
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(Open());
  EXPECT_EQ(IniLines(), (std::vector<std::string>{"[Pellmark]", "Company=10000", "[OstrevoCloud]", "AreaCode=0755",
                                                   "LocalTelLength=8", "PrefixDTMF=0", "LineType=1", "PrefixCID=",
                                                   "ExtNoLen=4"}));
}

// Disabled extension fields are still written (ExtNoLen=5, PrefixDTMF=7, PrefixCID=6) together
// with LineType=0.
TEST_F(SetupWindowTest, ExtensionFieldsAreSavedWhileDisabled) {
  LoadAndShow();
  Fill("010", "8", false, "5", "7", "6");
  ASSERT_FALSE(F().Enabled("sEExtLength"));
  F().Click("btnSaveIni");
  EXPECT_FALSE(Open());
  EXPECT_EQ(IniLines(), (std::vector<std::string>{"[OstrevoCloud]", "AreaCode=010", "LocalTelLength=8",
                                                   "PrefixDTMF=7", "LineType=0", "PrefixCID=6", "ExtNoLen=5"}));
}

// Host is a key the setup window does not own. The tests below check that it stays in place while
// the other keys are rewritten in their existing positions.
constexpr char kSaved[] =
    "[OstrevoCloud]\r\nHost=cloud.example\r\nAreaCode=0571\r\nLocalTelLength=7\r\nPrefixDTMF=0\r\n"
    "LineType=1\r\nPrefixCID=1\r\nExtNoLen=4\r\n";

// AreaCode=0755 is written before LocalTelLength fails to parse, so the file ends up half updated.
// The exact error text is shown and the window stays open for correction.
TEST_F(SetupWindowTest, LocalLengthNotANumberSavesOnlyTheAreaCodeAndStaysOpen) {
  WriteIni(kSaved);
  LoadAndShow();
  Fill("0755", "8a", false, "6", "9", "9");
  F().Click("btnSaveIni");
  EXPECT_EQ(errors_, std::vector<std::string>{"'8a' is not a valid integer value"});
  EXPECT_TRUE(Open());
  EXPECT_EQ(IniLines(), (std::vector<std::string>{"[OstrevoCloud]", "Host=cloud.example", "AreaCode=0755",
                                                   "LocalTelLength=7", "PrefixDTMF=0", "LineType=1", "PrefixCID=1",
                                                   "ExtNoLen=4"}));
}

// An empty extension length is not an error: ExtNoLen keeps 4, every other key is rewritten, and
// the window closes.
TEST_F(SetupWindowTest, ExtensionLengthNotANumberKeepsTheOldValue) {
  WriteIni(kSaved);
  LoadAndShow();
  Fill("020", "8", false, "", "8", "7");
  F().Click("btnSaveIni");
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(Open());
  EXPECT_EQ(IniLines(), (std::vector<std::string>{"[OstrevoCloud]", "Host=cloud.example", "AreaCode=020",
                                                   "LocalTelLength=8", "PrefixDTMF=8", "LineType=0", "PrefixCID=7",
                                                   "ExtNoLen=4"}));
}

TEST_F(SetupWindowTest, RefusedWriteIsShownAndNothingIsLost) {
  WriteIni(kSaved);
  LoadAndShow();
  Fill("0755", "8", true, "3", "9", "9");
  // Held open without sharing, the file cannot be written (a read-only
  // attribute would do on Windows, but the tests may run as root here).
  HANDLE lock = CreateFileW(Wide(IniPath()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  F().Click("btnSaveIni");
  CloseHandle(lock);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("Larkdial.ini"), std::string::npos) << errors_[0];
  EXPECT_TRUE(Open());
  // Byte-for-byte equal: a refused write does not even update AreaCode.
  EXPECT_EQ(ReadFileBytes(IniPath()), kSaved);
}

TEST_F(SetupWindowTest, SystemConfigurationOpensModallyAndTheControlReloads) {
  // The login form only has to exist so its hooks are wired as in the program; the main window's
  // setup command goes through onSetup.
  TmForm login(GetModuleHandleW(nullptr), LoginSession(), *main_, *main_);
  ASSERT_TRUE(login.Create());
  login.onFirstRunSetup = [this] { setup_->Open(false); };
  main_->onSetup = [this] { setup_->Open(true); };
  WriteIni("[OstrevoCloud]\r\nAreaCode=0755\r\n");
  bool ran = false, sysMenu = false;
  RunSoon([&] {
    ran = true;
    sysMenu = HasSystemMenu(setup_->hwnd());
    // The callback runs inside the modal loop that Command starts. If the save did not close the
    // window, the posted WM_CLOSE ends the loop, so the test cannot hang.
    if (F().InModal()) {
      F().SetText("sEMyCityCode", "0571");
      F().Click("btnSaveIni");
    }
    if (F().InModal()) PostMessageW(setup_->hwnd(), WM_CLOSE, 0, 0);
  });
  // Returns only after the modal setup window has closed.
  main_->Command(TfmContainer::kCmdSetup);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(sysMenu);
  EXPECT_FALSE(Open());
  // The "?" default would show that the key is missing.
  EXPECT_EQ(lark::ReadIniString("OstrevoCloud", "AreaCode", "?"), "0571");
  // LoadSetup made the control read the file again and log what it read.
  EXPECT_NE(NewestLogText().find("AreaCode:0571"), std::string::npos);
}

TEST_F(SetupWindowTest, FirstStartWithoutTheFileHasNoCloseButtonAndSavingCreatesIt) {
  TmForm login(GetModuleHandleW(nullptr), LoginSession(), *main_, *main_);
  ASSERT_TRUE(login.Create());
  login.onFirstRunSetup = [this] { setup_->Open(false); };
  main_->onSetup = [this] { setup_->Open(true); };
  // SetUp deleted the file, which is what makes PrepareLogin take the first-run path.
  ASSERT_FALSE(IniExists());
  bool ran = false, sysMenu = true;
  std::string length;
  RunSoon([&] {
    ran = true;
    sysMenu = HasSystemMenu(setup_->hwnd());
    length = F().Text("sELocTelLength");
    F().SetText("sEMyCityCode", "0755");
    F().Click("btnSaveIni");
    if (F().InModal()) PostMessageW(setup_->hwnd(), WM_CLOSE, 0, 0);
  });
  // With no file, PrepareLogin opens the setup window modally through onFirstRunSetup and returns
  // once it closes.
  login.PrepareLogin();
  ASSERT_TRUE(ran);
  EXPECT_FALSE(sysMenu);
  EXPECT_EQ(length, "8");
  EXPECT_FALSE(Open());
  // Only the area code was typed; every other key holds the default shown on opening.
  EXPECT_EQ(IniLines(), (std::vector<std::string>{"[OstrevoCloud]", "AreaCode=0755", "LocalTelLength=8",
                                                   "PrefixDTMF=9", "LineType=0", "PrefixCID=9", "ExtNoLen=3"}));

  // With the file there, the next start goes straight on.
  ran = false;
  // ran is true only if a modal setup window is running when the timer fires. PrepareLogin should
  // return without one, and PumpFor(300) lets the 150 ms timer fire afterwards.
  RunSoon([&] { ran = F().InModal(); });
  login.PrepareLogin();
  PumpFor(300);
  EXPECT_FALSE(ran);
}

// The program as a whole: what the first-run setup saves reaches the
// control at once, not at the next start.
TEST_F(SetupWindowTest, FirstRunValuesReachTheControlAtOnce) {
  // The fixture's windows are dropped so the application builds its own; the file deleted in SetUp
  // is still absent.
  setup_.reset();
  main_.reset();
  ASSERT_FALSE(IniExists());
  lark::desktop::TPellmarkApp app(GetModuleHandleW(nullptr));
  ASSERT_TRUE(app.Create());
  // Only log text written after this point is searched, so an older log line cannot satisfy the
  // check.
  const size_t mark = NewestLogText().size();
  bool ran = false;
  RunSoon([&] {
    ran = app.Setup().form().InModal();
    app.Setup().form().SetText("sEMyCityCode", "0571");
    app.Setup().form().Click("btnSaveIni");
    if (app.Setup().form().InModal()) PostMessageW(app.Setup().hwnd(), WM_CLOSE, 0, 0);
  });
  app.Login().PrepareLogin();
  ASSERT_TRUE(ran);
  EXPECT_NE(NewestLogText().substr(mark).find("AreaCode:0571"), std::string::npos);
}

// ---- about window ----

class AboutWindowTest : public SetupWindowTest {
 protected:
  // Host and Port are written before PrepareLogin, so login_->Host() and Port() come from the
  // file. Because the file exists, PrepareLogin does not open the setup window.
  void SetUp() override {
    SetupWindowTest::SetUp();
    WriteIni("[OstrevoCloud]\r\nHost=cloud.example\r\nPort=9090\r\n");
    login_ = std::make_unique<TmForm>(GetModuleHandleW(nullptr), LoginSession(), *main_, *main_);
    ASSERT_TRUE(login_->Create());
    login_->PrepareLogin();
    about_ = std::make_unique<TfmAbout>(GetModuleHandleW(nullptr), main_->form(), LoginSession());
    about_->host = login_->Host();
    about_->port = login_->Port();
    about_->openUrl = [this](const std::string& url) { opened_.push_back(url); };
    main_->onAbout = [this] { about_->acAboutExecute(); };
    // The session is shared, and these tests overwrite it. saved_ holds the copy that TearDown
    // puts back before the windows go.
    saved_ = LoginSession();
  }
  void TearDown() override {
    LoginSession() = saved_;
    about_.reset();
    login_.reset();
    SetupWindowTest::TearDown();
  }

  std::unique_ptr<TmForm> login_;
  std::unique_ptr<TfmAbout> about_;
  std::vector<std::string> opened_;
  lark::desktop::TLoginSession saved_;
};

TEST_F(AboutWindowTest, ShowsItsImageAndItsLinksFitTheirTexts) {
  auto& s = LoginSession();
  s = {};
  s.EnterpriseName = "岚拓科技演示企业有限公司深圳分公司物业管理中心";
  s.apps.push_back({});
  s.apps.front().AppName = "物业";
  s.sales = {"某某服务商", "http://sales.example/"};
  about_->Fill();
  about_->form().Show(false);
  // The headset's band at the top, the blue beside it.
  ExpectTileImage(about_->form(), "Image1", 100, 130, {50, 20}, {8, 60});
  // A long name is shown whole; a short link is hot only over its text.
  lark::ui::Form& f = about_->form();
  // The enterprise name's label grows to its measured text width, beyond 212, while the short app
  // name's label stays under 60 wide at x 198.
  EXPECT_GT(f.GetBox("lbEnterpriseName").w, 212);
  EXPECT_EQ(f.GetBox("lbEnterpriseName").w, f.MeasureText("lbEnterpriseName").cx);
  EXPECT_LT(f.GetBox("lbAppName").w, 60);
  EXPECT_EQ(f.GetBox("lbAppName").x, 198);
  about_->form().Hide();
}

TEST_F(AboutWindowTest, ShowsTheSessionAndOpensTheLinks) {
  auto& s = LoginSession();
  s = {};
  s.EnterpriseName = "岚拓物业";
  s.apps.push_back({});
  s.apps.front().AppName = "物业管理系统";
  s.apps.front().LoginUrl = "http://app.example/login.aspx";
  s.sales = {"某某服务商", "http://sales.example/"};
  // The main window is shown so the test can see the about window hide it while open and show it
  // again afterwards.
  main_->form().Show();

  struct Seen {
    // mainVisible starts true and aboutVisible false, so the later expectations pass only if the
    // callback actually recorded the opposite.
    bool ran = false, mainVisible = true, aboutVisible = false;
    std::string title, user, app, sales, hint, link, footer, product;
    SIZE size{};
  } seen;
  RunSoon([&] {
    lark::ui::Form& f = about_->form();
    seen.ran = true;
    seen.mainVisible = IsWindowVisible(main_->hwnd()) != FALSE;
    seen.aboutVisible = IsWindowVisible(about_->hwnd()) != FALSE;
    seen.title = f.Title();
    seen.size = f.ClientSize();
    seen.user = f.Text("lbEnterpriseName");
    seen.app = f.Text("lbAppName");
    seen.sales = f.Text("lbSales");
    seen.hint = f.Hint("lbSales");
    seen.link = f.Text("sWebLabel1");
    seen.footer = f.Text("lbPlatform");
    seen.product = f.Text("lbProduct");
    // The three links are clicked in this order, which is the order of opened_ below. openUrl
    // records each URL instead of opening it.
    f.Click("lbAppName");
    f.Click("lbSales");
    f.Click("sWebLabel1");
    PostMessageW(about_->hwnd(), WM_CLOSE, 0, 0);  // its close button
  });
  // Blocks in the about window's modal loop until the posted WM_CLOSE ends it.
  main_->Command(TfmContainer::kCmdAbout);
  ASSERT_TRUE(seen.ran);
  EXPECT_FALSE(seen.mainVisible);
  EXPECT_TRUE(seen.aboutVisible);
  EXPECT_EQ(seen.title, "关于");
  EXPECT_EQ(seen.size.cx, 422);
  EXPECT_EQ(seen.size.cy, 227);
  EXPECT_EQ(seen.user, "岚拓物业");
  EXPECT_EQ(seen.app, "物业管理系统");
  EXPECT_EQ(seen.sales, "某某服务商");
  EXPECT_EQ(seen.hint, "http://sales.example/");
  EXPECT_EQ(seen.link, "进入帐户中心");
  EXPECT_EQ(seen.footer, "企业云通讯SAAS应用平台");
  EXPECT_EQ(seen.product, "岚拓云");
  // The account centre is on the server the login used, not the default.
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://app.example/login.aspx", "http://sales.example/",
                                                "Http://cloud.example:9090/"}));
  EXPECT_FALSE(IsWindowVisible(about_->hwnd()));
  EXPECT_TRUE(IsWindowVisible(main_->hwnd()));
}

// With no sales entry in the session, the built-in name and URL constants are shown.
TEST_F(AboutWindowTest, WithoutAProviderInTheAnswerShowsTheBuiltInOne) {
  LoginSession() = {};
  LoginSession().EnterpriseName = "岚拓物业";
  HWND first = nullptr;
  std::string sales, hint;
  // Opened twice to check that the same window handle is reused and that the built-in provider
  // shows on the second opening too.
  for (int i = 0; i < 2; ++i) {
    RunSoon([&] {
      if (!first) first = about_->hwnd();
      EXPECT_EQ(about_->hwnd(), first) << "the window is kept between openings";
      sales = about_->form().Text("lbSales");
      hint = about_->form().Hint("lbSales");
      PostMessageW(about_->hwnd(), WM_CLOSE, 0, 0);
    });
    main_->Command(TfmContainer::kCmdAbout);
  }
  EXPECT_EQ(sales, lark::desktop::kDefaultSalesName);
  EXPECT_EQ(hint, lark::desktop::kDefaultSalesUrl);
  EXPECT_TRUE(IsWindowVisible(main_->hwnd()));
}

}  // namespace
