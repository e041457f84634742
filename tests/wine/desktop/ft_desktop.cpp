// The main window TfmContainer with the real control embedded: simulated
// calls (TestRun/TestEvent, no phone box, no cloud) and what the window then
// shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/ui/lamp.h"
#include "common/win/encoding.h"
#include "control/core/ldevents.h"
#include "desktop/uContainer.h"
#include "tests/wine/desktop/desktop_testing.h"
#include "tests/wine/host/testhost.h"

using desktoptest::LoginSession;
using lark::desktop::TfmContainer;
using namespace testhost;
using namespace desktoptest;

namespace act = lark::call::test;

namespace {

// Splits the text into its non-empty lines and drops a trailing carriage return from each, so CRLF
// text from an edit control compares equal to plain strings. For example, "a\r\n\r\nb" gives {"a",
// "b"}, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Each test gets a freshly created main window with the real control embedded, built from a
// settings file with ShowLog=1. The settings file that was there before the test is put back in
// TearDown.
class DesktopWindowTest : public ::testing::Test {
 protected:
  // Registration runs once for the suite, and every window created afterwards instantiates the
  // control through it. A failure here stops the suite before any window is built.
  static void SetUpTestSuite() { ASSERT_EQ(RegisterControl(), S_OK); }
  void SetUp() override {
    // OLE has to be initialised on this thread before the window creates the embedded control. It
    // is paired with OleUninitialize in TearDown, which runs after the window is gone.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // The keeper is made before WriteIni, so it holds the file as it was before the test, not the
    // text the test writes.
    ini_.emplace();
    WriteIni("[Pellmark]\r\nShowLog=1\r\n");
    // The window takes the shared session by reference, and the static one in LoginSession
    // outlives every window.
    w_ = std::make_unique<TfmContainer>(GetModuleHandleW(nullptr), LoginSession());
    ASSERT_TRUE(w_->Create());
    // On failure the log view's text is printed, so the reason the control could not be created
    // shows in the output.
    ASSERT_NE(w_->FormLarkdial1(), nullptr) << w_->form().Text("Memo1");
  }
  // The order matters: the window is destroyed while OLE is still initialised, and the settings
  // file is restored only after the window is gone.
  void TearDown() override {
    if (w_ && w_->FormLarkdial1()) {
      // Ends a simulation, parks the alert; fails harmlessly without one.
      lark::UniqueBstr empty("");
      w_->FormLarkdial1()->TestEvent(act::kHangUp, empty.get());
    }
    w_.reset();
    ini_.reset();
    OleUninitialize();
  }

  // The control's simulated line signals: 2 caller id, 3 ring, 5 handset
  // lifted, 6 key, 1 handset down.
  void Test(long code, const char* text) {
    // TestEvent takes a BSTR, and UniqueBstr keeps it alive until the call returns.
    lark::UniqueBstr b(text);
    ASSERT_EQ(w_->FormLarkdial1()->TestEvent(code, b.get()), S_OK) << code;
    // Pumping lets the window handle whatever the event posted before the caller reads the form.
    PumpFor(30);
  }
  // These helpers read the form by control name. Hint, LampColor and Blinking all read the
  // ledAgent lamp, and LogLines splits the Memo1 log view.
  std::string Text(const char* name) { return w_->form().Text(name); }
  std::string Hint() { return w_->form().Hint("ledAgent"); }
  COLORREF LampColor() { return w_->form().LampOf("ledAgent")->Color(); }
  bool Blinking() { return w_->form().LampOf("ledAgent")->Blinking(); }
  std::vector<std::string> LogLines() { return Lines(Text("Memo1")); }
  bool Visible() { return IsWindowVisible(w_->hwnd()) != FALSE; }

  std::unique_ptr<TfmContainer> w_;
  std::optional<SavedIni> ini_;
};

TEST_F(DesktopWindowTest, CreatedHiddenWithTheControlOutOfSight) {
  EXPECT_FALSE(Visible());
  wchar_t title[128] = {};
  GetWindowTextW(w_->hwnd(), title, 128);
  EXPECT_EQ(Utf8(title), "岚拓云座席-物业管理系统");

  lark::ComPtr<IOleWindow> ow;
  ASSERT_EQ(w_->FormLarkdial1()->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(ow.Put())), S_OK);
  HWND ctl = nullptr;
  ow->GetWindow(&ctl);
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(GetParent(ctl), w_->hwnd());
  RECT r;
  GetWindowRect(ctl, &r);
  // Mapping two points converts the screen rectangle into the main window's client coordinates, so
  // the left edge of -1000 lies outside the client area.
  MapWindowPoints(nullptr, w_->hwnd(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, -1000);

  // Before TestRun nothing has reached the window yet: the lamp is grey (0x808080), there is no
  // number, the unanswered list is empty and so is the log.
  EXPECT_EQ(Hint(), "设备未初始化");
  EXPECT_EQ(LampColor(), COLORREF(0x808080));
  EXPECT_EQ(Text("lbTelNo"), "");
  EXPECT_EQ(Text("lbUnansweredCalls"), "未接来电");
  EXPECT_EQ(w_->form().ItemCount("combUnansweredCalls"), 0);
  EXPECT_TRUE(LogLines().empty());
  // The ring alert is on by default; the log item is there with ShowLog=1.
  EXPECT_TRUE(GetMenuState(w_->SystemMenu(), TfmContainer::kCmdRingAlert, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_NE(GetMenuState(w_->SystemMenu(), TfmContainer::kCmdLog, MF_BYCOMMAND), UINT(-1));
  EXPECT_EQ(GetMenuItemCount(w_->SkinMenu()), 5);
  wchar_t caption[64] = {};
  GetMenuStringW(w_->SkinMenu(), 1, caption, 64, MF_BYPOSITION);
  EXPECT_EQ(Utf8(caption), "iOS dark ");
}

TEST_F(DesktopWindowTest, WithoutShowLogThereIsNoLogItem) {
  // This test needs a window built from other settings, so the one made in SetUp is destroyed
  // first. WriteIni overwrites SetUp's text, and ini_ still restores the original file.
  w_.reset();
  WriteIni("[Pellmark]\r\nShowLog=0\r\nEnableSystemAlert=0\r\n");
  w_ = std::make_unique<TfmContainer>(GetModuleHandleW(nullptr), LoginSession());
  ASSERT_TRUE(w_->Create());
  EXPECT_EQ(GetMenuState(w_->SystemMenu(), TfmContainer::kCmdLog, MF_BYCOMMAND), UINT(-1));
  EXPECT_FALSE(GetMenuState(w_->SystemMenu(), TfmContainer::kCmdRingAlert, MF_BYCOMMAND) & MF_CHECKED);
  w_->Command(TfmContainer::kCmdLog);  // not there: nothing changes
  EXPECT_FALSE(w_->form().Visible("Memo1"));
}

TEST_F(DesktopWindowTest, AnsweredIncomingCall) {
  // TestRun(0) starts the simulation without phone hardware, and the Test calls below feed line
  // signals into it.
  ASSERT_EQ(w_->FormLarkdial1()->TestRun(0), S_OK);
  Test(act::kRing, "");  // ring
  EXPECT_TRUE(Visible()) << "a ring shows the hidden window";
  EXPECT_EQ(Hint(), "震铃");
  // COLORREF stores 0x00BBGGRR, so 0x0000FF is pure red and 0x00FF00 below is pure green.
  EXPECT_EQ(LampColor(), COLORREF(0x0000FF));
  EXPECT_TRUE(Blinking());
  EXPECT_EQ(Text("lbTelNo"), "");

  Test(act::kCallerId, "13800138000");  // caller id
  EXPECT_EQ(Text("lbTelNo"), "13800138000");
  auto log = LogLines();
  ASSERT_FALSE(log.empty());
  const std::string setUp = log.back();
  // rfind with position 0 can only match at the start, so this is a prefix test. Everything after
  // that prefix must equal what lbTeleInfo shows.
  ASSERT_EQ(setUp.rfind("<Evt:3> 外线来电 13800138000|3|", 0), 0u) << setUp;
  // The area label shows the info part of the event's text.
  EXPECT_EQ(Text("lbTeleInfo"), setUp.substr(std::string("<Evt:3> 外线来电 13800138000|3|").size()));

  Test(act::kOffHook, "");  // handset lifted: answered
  EXPECT_EQ(Hint(), "通话");
  EXPECT_EQ(LampColor(), COLORREF(0x00FF00));
  EXPECT_FALSE(Blinking());

  Test(act::kHangUp, "");  // hang-up
  EXPECT_EQ(Hint(), "挂机");
  // After a hang-up the lamp takes the system tooltip background colour, so the test compares
  // against GetSysColor rather than a fixed value.
  EXPECT_EQ(LampColor(), GetSysColor(COLOR_INFOBK));
  EXPECT_EQ(Text("lbTelNo"), "13800138000") << "hang-up in a call keeps the number";
  EXPECT_EQ(w_->form().ItemCount("combUnansweredCalls"), 0);

  log = LogLines();
  // There are four lines: ring, caller id (already checked as setUp), answered and hang-up.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "<Evt:2> 振铃<1> ");
  // The answered line ends in braces around 36 hex digits and dashes, so any freshly generated
  // identifier of that shape matches.
  EXPECT_TRUE(std::regex_match(log[2], std::regex(R"(<Evt:10> 接听通话:13800138000\|\{[0-9A-F-]{36}\})"))) << log[2];
  EXPECT_EQ(log[3], "<Evt:7> 挂机");
}

TEST_F(DesktopWindowTest, UnansweredCallIsListed) {
  ASSERT_EQ(w_->FormLarkdial1()->TestRun(0), S_OK);
  Test(act::kRing, "");
  Test(act::kCallerId, "13912345678");
  // The control gives up on a ring after a few seconds of silence.
  ASSERT_TRUE(PumpUntil([&] { return w_->form().ItemCount("combUnansweredCalls") == 1; }, 10000));
  // The entry starts with the time as hh:mm:ss, so it is matched by pattern rather than exact
  // text. The ring count follows in angle brackets, then the number.
  EXPECT_TRUE(std::regex_match(w_->form().Item("combUnansweredCalls", 0),
                               std::regex(R"(\d\d:\d\d:\d\d<1> 13912345678)")))
      << w_->form().Item("combUnansweredCalls", 0);
  EXPECT_EQ(Text("lbUnansweredCalls"), "未接来电(1)");
  EXPECT_EQ(Hint(), "未接来电");
  // 0x00FFFF has both the red and green bytes set, which is yellow.
  EXPECT_EQ(LampColor(), COLORREF(0x00FFFF));
  EXPECT_EQ(LogLines().back(), "<Evt:9> 未接来电 13912345678 振铃次数:1");
}

TEST_F(DesktopWindowTest, DialledCallBuildsTheNumberFromKeys) {
  ASSERT_EQ(w_->FormLarkdial1()->TestRun(0), S_OK);
  Test(act::kOffHook, "");  // lifted to dial
  EXPECT_EQ(Hint(), "拨号");
  EXPECT_EQ(LampColor(), COLORREF(0x008000));
  // Code 6 is the key signal, and each call sends one digit.
  for (const char* k : {"8", "0", "1"}) Test(6, k);
  // Only the first three characters are compared, so anything the window adds after the digits
  // does not matter.
  EXPECT_EQ(Text("lbTelNo").substr(0, 3), "801") << LogLines().back();
  Test(act::kHangUp, "");
  EXPECT_EQ(Hint(), "挂机");
}

// The window's event handler is called directly, without the control. The first argument is the
// number logged as <Evt:N>, and the second is the state the window reacts to.
TEST_F(DesktopWindowTest, DeviceNoticesLoginResultAndUnknownEvents) {
  std::vector<std::pair<int, std::string>> logins;
  // The handler stores every call, so the count below shows that event 11 produced exactly one.
  w_->OnLoginResult = [&](int code, const std::string& text) { logins.emplace_back(code, text); };
  w_->FormLarkdial1LDEvent(1, 10, "准备初始化设备");
  EXPECT_EQ(Text("sStatusBar1Panel0"), "正在初始化设备...");
  w_->FormLarkdial1LDEvent(1, 101, "");
  EXPECT_EQ(Text("sStatusBar1Panel0"), "设备正常");
  EXPECT_EQ(Hint(), "挂机");
  w_->FormLarkdial1LDEvent(1, 18, "");
  EXPECT_EQ(Text("sStatusBar1Panel0"), "设备正常") << "a warning leaves the status";
  w_->FormLarkdial1LDEvent(1, 100, "");
  EXPECT_EQ(Text("sStatusBar1Panel0"), "USB拔出告警");
  w_->FormLarkdial1LDEvent(11, 1000, "{\"State\":1000}");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0], (std::pair<int, std::string>{1000, "{\"State\":1000}"}));
  w_->FormLarkdial1LDEvent(13, 0, "x");
  auto log = LogLines();
  // Indices 0 to 3 come from the four device notices above. The login event and the unknown event
  // follow them.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[4], "<Evt:11> 用户:1000 登录成功:1000.");
  EXPECT_EQ(log[5], "<Evt:13> unknow-13");
  EXPECT_FALSE(Visible()) << "device notices do not show the window";
}

TEST_F(DesktopWindowTest, ClosingHidesToTheTrayAndTheNextRingShowsAgain) {
  w_->form().Show();
  EXPECT_FALSE(w_->TrayIconShown());
  // WM_CLOSE is sent rather than destroying the window, so the window's own close handling runs.
  // The window must still exist afterwards.
  SendMessageW(w_->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(IsWindow(w_->hwnd()));
  EXPECT_FALSE(Visible());
  EXPECT_TRUE(w_->TrayIconShown());
  // Another window in front, as when the agent works elsewhere.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(other);
  PumpFor(50);
  // Event 2 with state 1 is a ring, the same event number as the ring line in
  // AnsweredIncomingCall's log.
  w_->FormLarkdial1LDEvent(2, 1, "");
  EXPECT_TRUE(Visible());
  EXPECT_FALSE(w_->TrayIconShown());
  // Back from the tray, the ring brings the window to the front.
  EXPECT_EQ(GetForegroundWindow(), w_->hwnd());
  DestroyWindow(other);
  // Closing again hides the window to the tray, and the show command is then sent as the tray menu
  // would send it.
  SendMessageW(w_->hwnd(), WM_CLOSE, 0, 0);
  w_->Command(TfmContainer::kCmdShow);  // the tray menu's "显示"
  EXPECT_TRUE(Visible());
}

// The browser and the log view are swapped by the same command, so two presses return to the
// starting state.
TEST_F(DesktopWindowTest, LogItemSwapsBrowserAndLogView) {
  EXPECT_TRUE(w_->form().Visible("WebBrowser1"));
  EXPECT_FALSE(w_->form().Visible("Memo1"));
  w_->Command(TfmContainer::kCmdLog);
  EXPECT_TRUE(w_->form().Visible("Memo1"));
  EXPECT_FALSE(w_->form().Visible("WebBrowser1"));
  w_->Command(TfmContainer::kCmdLog);
  EXPECT_FALSE(w_->form().Visible("Memo1"));
  EXPECT_TRUE(w_->form().Visible("WebBrowser1"));
}

// An edit control takes about 30,000 characters unless told otherwise: the
// log view must go on showing new lines all day, keeping its size bounded by
// dropping the oldest.
TEST_F(DesktopWindowTest, LogViewKeepsShowingNewLinesPastItsDefaultLimit) {
  const std::string filler(60, 'x');
  for (int i = 0; i < 6000; ++i) w_->Log("line " + std::to_string(i) + " " + filler);
  const std::string text = Text("Memo1");
  const auto lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "line 5999 " + filler);
  // More than 30,000 characters shows the edit control's default limit was raised.
  EXPECT_GT(text.size(), 30000u);
  // 6000 × 70 = 420,000 is below the untrimmed total, so staying under it shows that lines were
  // removed.
  EXPECT_LT(text.size(), 6000u * 70u);  // the oldest went
  // The first remaining line still begins with "line ", which shows the cut fell on a line
  // boundary.
  EXPECT_NE(lines.front().rfind("line ", 0), std::string::npos) << "whole lines are dropped";
  // A call's lines still follow.
  w_->FormLarkdial1LDEvent(7, 0, "");
  EXPECT_EQ(Lines(Text("Memo1")).back(), "<Evt:7> 挂机");
}

TEST_F(DesktopWindowTest, ResizingKeepsTheUnansweredListAtTheRight) {
  // SetWindowPos sets the outer size. The checks use the layout after the resize: the combo's
  // right edge meets the status bar's right edge, and the bar's bottom is the client area's
  // bottom.
  SetWindowPos(w_->hwnd(), nullptr, 0, 0, 1000, 600, SWP_NOMOVE | SWP_NOZORDER);
  const auto bar = w_->form().GetBox("sStatusBar1");
  const auto combo = w_->form().GetBox("combUnansweredCalls");
  EXPECT_EQ(combo.x + combo.w, bar.w);
  EXPECT_EQ(combo.w, 190);
  EXPECT_EQ(bar.y + bar.h, w_->form().ClientSize().cy);
}

TEST_F(DesktopWindowTest, ExitSavesSkinAndAlertAndDropsLaterEvents) {
  bool loginWindowClosed = false;
  w_->onCloseLoginWindow = [&] { loginWindowClosed = true; };
  // The ring alert starts checked (see the first test), so one command turns it off.
  w_->Command(TfmContainer::kCmdRingAlert);  // off
  EXPECT_FALSE(GetMenuState(w_->SystemMenu(), TfmContainer::kCmdRingAlert, MF_BYCOMMAND) & MF_CHECKED);
  // Offset 4 selects the fifth skin menu entry, the last of the five counted in the first test.
  w_->Command(TfmContainer::kCmdSkinFirst + 4);  // "Classic (internal)"
  w_->FormLarkdial1LDEvent(7, 0, "");
  // The count is taken now, so after exit the test can show that later events add no line.
  const size_t lines = w_->View().LogLines().size();
  // Closing while not exiting writes nothing.
  SendMessageW(w_->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(ReadFileBytes(IniPath()).find("SkinName"), std::string::npos);

  // Exit destroys the window, calls onCloseLoginWindow and writes both the skin name and the alert
  // setting to the settings file.
  w_->muExitClick();
  EXPECT_FALSE(IsWindow(w_->hwnd()));
  EXPECT_TRUE(loginWindowClosed);
  EXPECT_TRUE(w_->Exiting());
  const std::string ini = ReadFileBytes(IniPath());
  EXPECT_NE(ini.find("SkinName=Classic (internal)"), std::string::npos) << ini;
  EXPECT_NE(ini.find("EnableSystemAlert=0"), std::string::npos) << ini;
  w_->FormLarkdial1LDEvent(2, 1, "13800138000");
  EXPECT_EQ(w_->View().LogLines().size(), lines);
}

}  // namespace

namespace {

// The process id to match and the first matching box, shared between RunPellmark and the
// enumeration callback.
struct ProcessBox {
  DWORD pid;
  HWND found;
};
// Returning FALSE stops EnumWindows at the first visible dialog-class window owned by the process.
BOOL CALLBACK FindProcessBox(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<ProcessBox*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (pid == s->pid && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(h)) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

// Runs Pellmark.exe with the arguments; closes a message box it shows and
// keeps its text; the exit code, or -1 when it did not end.
int RunPellmark(const std::wstring& args, std::string* boxText) {
  // The path is quoted so a bin folder with blanks still works, and the program starts in the bin
  // folder.
  std::wstring cmd = L"\"" + BinDirW() + L"Pellmark.exe\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // -2 tells a failed start apart from -1, a run that did not end.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, BinDirW().c_str(), &si, &pi))
    return -2;
  // Polls for at most 200 × 50 ms, about 10 s, confirming every message box with OK; a box left
  // open would keep the program from ending.
  for (int i = 0; i < 200 && WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT; ++i) {
    ProcessBox s{pi.dwProcessId, nullptr};
    EnumWindows(FindProcessBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      wchar_t text[256] = {};
      GetDlgItemTextW(s.found, 0xFFFF, text, 256);
      if (boxText) *boxText = Utf8(text);
      PostMessageW(s.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  }
  // If the process is still running 5 s later it is killed, and since code keeps DWORD(-1) the
  // result is -1.
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(pi.hProcess, 5000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 9);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}

}  // namespace

// The program takes only the options it defines; anything else is named
// and refused instead of being silently ignored.
// A registration that points where nothing can be loaded (an old
// installation's folder) does not leave the agent without a phone: the copy
// beside the program serves.
TEST(DesktopControlHost, BrokenRegistrationFallsBackToTheCopyBesideTheProgram) {
  // Registers first so the key exists, then overwrites its server path with a folder where nothing
  // can be loaded.
  ASSERT_EQ(RegisterControl(), S_OK);
  wchar_t clsid[40];
  // The braced GUID text is 38 characters plus the terminator, so 40 is enough.
  StringFromGUID2(CLSID_FormLarkdial, clsid, 40);
  const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  const wchar_t gone[] = L"C:\\nowhere\\Larkdial.ocx";
  // sizeof gone counts the terminating null, as REG_SZ data expects.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, gone, sizeof gone), ERROR_SUCCESS);
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  {
    SavedIni ini;
    auto w = std::make_unique<TfmContainer>(GetModuleHandleW(nullptr), LoginSession());
    ASSERT_TRUE(w->Create());
    EXPECT_NE(w->FormLarkdial1(), nullptr) << w->form().Text("Memo1");
  }
  OleUninitialize();
  // Registering again restores the working path for the tests that follow.
  EXPECT_EQ(RegisterControl(), S_OK);
}

TEST(DesktopProgram, AcceptsOnlyItsOwnOptions) {
  // /version ends with 0, while an option the program does not define ends with 2 after a box that
  // names it.
  EXPECT_EQ(RunPellmark(L"/version", nullptr), 0);
  std::string box;
  EXPECT_EQ(RunPellmark(L"/mainwindow", &box), 2);
  EXPECT_NE(box.find("/mainwindow"), std::string::npos) << box;
}
