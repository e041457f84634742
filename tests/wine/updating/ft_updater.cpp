// LDUpgrade.exe end to end: run from a scratch installation folder with an
// update answer on its command line, against the reference cloud on port
// 18091 whose update folder this test fills. The completion question is
// answered by finding the message box in the updater's process; the hidden
// log list of its window tells what the download thread did.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cloud/win/http.h"
#include "common/win/encoding.h"
#include "tests/wine/host/refcloud_client.h"
#include "updating/core/manifest.h"
#include "updating/core/uNewChkUpgrade.h"
#include "updating/messages.h"
#include "updating/win/fileversion.h"
#include "updating/win/uTrdUpd.h"

namespace fs = std::filesystem;
using lark::updating::EscapeQuotes;
using lark::updating::GetFileVersion;
using lark::updating::TVersion;
using nlohmann::json;

namespace {

// Must match the port the reference cloud listens on. AnswerText writes it as both the real host
// port and the update port. The SetUp failure message repeats the number literally.
constexpr int kPort = 18091;
// Compared with GetFileVersion results to tell whether a local file was replaced by the served v2
// sample.
const TVersion kV1{1, 2, 0, 0};  // upd_sample_v1.exe
const TVersion kV2{1, 3, 0, 0};  // upd_sample_v2.exe

// Folder of this test program. LDUpgrade.exe and the upd_sample files are copied from here.
fs::path BinDir() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return fs::path(exe).parent_path();
}

// The reference cloud's update folder (build/refcloud-updater/upgrade; this
// program lives in build/win/bin).
fs::path UpgradeDir() { return BinDir().parent_path().parent_path() / "refcloud-updater" / "upgrade"; }

// Whole file as raw bytes, for byte-for-byte comparisons. A file that cannot be opened reads as an
// empty string.
std::string ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Converts from the wide form so non-ASCII folder names do not pass through the ANSI code page.
std::string Utf8(const fs::path& p) { return lark::WideToUtf8(p.wstring()); }

// SetUp treats an empty reply as the cloud not answering.
std::string Cloud(const char* method, const std::string& path, const std::string& body = "") {
  return testhost::CloudAt(kPort, method, path, body);
}

// Targets of the update files the cloud was asked for since the last reset.
std::vector<std::string> UpgradeRequests() {
  std::vector<std::string> out;
  json j = json::parse(Cloud("GET", "/_test/received"), nullptr, false);
  // Parsing does not throw; an unreadable reply gives a one-element sentinel list. Checks that
  // expect an empty list therefore fail instead of passing when the cloud is down.
  if (j.is_discarded() || !j.contains("requests")) return {"(no answer from the reference cloud)"};
  for (const auto& r : j["requests"])
    if (r.value("op", "") == "upgrade") out.push_back(r.value("target", ""));
  return out;
}

// Polls every 50 ms, seconds × 20 times, then checks once more. For example, 120 seconds is 2400
// polls, about two minutes.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

// Search state handed to MatchTopWindow through the LPARAM. found stays nullptr unless a window
// matches.
struct TopWindow {
  DWORD pid;
  const wchar_t* cls;
  const wchar_t* title;  // nullptr: any
  HWND found = nullptr;
};

// Returning TRUE continues the enumeration; FALSE stops it at the first window owned by pid whose
// class, and title when given, match exactly. Names longer than 255 characters are cut by the
// buffer.
BOOL CALLBACK MatchTopWindow(HWND h, LPARAM lp) {
  auto* w = reinterpret_cast<TopWindow*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(h, &owner);
  if (owner != w->pid) return TRUE;
  wchar_t buf[256] = {};
  GetClassNameW(h, buf, 256);
  if (wcscmp(buf, w->cls) != 0) return TRUE;
  if (w->title) {
    GetWindowTextW(h, buf, 256);
    if (wcscmp(buf, w->title) != 0) return TRUE;
  }
  w->found = h;
  return FALSE;
}

// Only top-level windows are enumerated, so controls inside a window need FindWindowExW
// afterwards.
HWND FindTopWindow(DWORD pid, const wchar_t* cls, const wchar_t* title) {
  TopWindow w{pid, cls, title};
  EnumWindows(&MatchTopWindow, reinterpret_cast<LPARAM>(&w));
  return w.found;
}

// Compares only the file name, case-insensitively, so "PELLMARK.EXE" and "Pellmark.exe" both
// match.
bool ProcessRunning(const wchar_t* image) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  bool found = false;
  for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
    found = _wcsicmp(fs::path(e.szExeFile).filename().c_str(), image) == 0;
  CloseHandle(snap);
  return found;
}

// CreateProcessW may write into its command line, hence the mutable line buffer. The quoted exe
// path comes first so argv[0] survives spaces. The thread handle is closed here; the caller owns
// the returned process handle. Returns nullptr on failure.
HANDLE Launch(const fs::path& exe, const std::wstring& args, const fs::path& cwd) {
  std::wstring line = L"\"" + exe.wstring() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// path is relative to the installation folder with backslashes; url is relative to the cloud's
// update folder; ver is the announced version string.
struct Entry {
  std::string path, url, ver;
};

std::string AnswerText(const std::vector<Entry>& entries) {
  json list = json::array();
  for (const Entry& e : entries)
    list.push_back({{"File", fs::path(lark::Utf8ToWide(e.path)).filename().string()},
                    {"Path", e.path},
                    {"url", e.url},
                    {"Ver", e.ver}});
  json a = {{"State", 1000},           {"urlRealHostIP", "127.0.0.1"}, {"urlRealHostPort", kPort},
            {"urlUpgradeHost", "127.0.0.1"}, {"urlUpgradePort", kPort},    {"LarkdialUpgradeInfo", list}};
  return a.dump();
}

// One run of the updater in a fresh installation folder of its own.
class UpdaterTest : public ::testing::Test {
 protected:
  // Both folders are named after the test, so tests never share files. remove_all takes an
  // error_code so a missing folder is not an error. The updater is copied into the scratch folder
  // because it is started there with that folder as its working folder. The reset clears the
  // request record that UpgradeRequests reads.
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = BinDir() / ("upd_" + name);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_);
    fs::copy_file(BinDir() / "LDUpgrade.exe", dir_ / "LDUpgrade.exe");
    serverDir_ = UpgradeDir() / name;
    fs::remove_all(serverDir_, ec);
    fs::create_directories(serverDir_);
    ASSERT_NE(Cloud("POST", "/_test/reset", "{}"), "") << "the reference cloud on port 18091 does not answer";
  }
  void TearDown() override {
    // Kills an updater still running, for example after a failed assertion skipped Press. A handle
    // already closed and set to nullptr is skipped.
    if (updater_) {
      TerminateProcess(updater_, 1);
      CloseHandle(updater_);
    }
  }

  // copy_file with default options fails if the target exists, so each name can be installed only
  // once per test.
  void Install(const char* sample, const std::string& as) { fs::copy_file(BinDir() / sample, dir_ / as); }
  void Serve(const char* sample, const std::string& url) {
    // Creates subfolders for urls such as "sub/New.exe".
    fs::create_directories((serverDir_ / url).parent_path());
    fs::copy_file(BinDir() / sample, serverDir_ / url);
  }
  // Prefixed with this test's folder under the cloud's update folder, with a forward slash.
  // UpgradeRequests reports the target as "/Upgrade/" followed by this.
  std::string ServerUrl(const std::string& file) const { return Utf8(serverDir_.filename()) + "/" + file; }

  // Starts the updater with the program path and, when given, the answer.
  void Run(const std::string& program, const std::string* answer) {
    // The program path is always the first argument. The answer's quotes are escaped with
    // EscapeQuotes before the answer is wrapped in quotes of its own. A null answer leaves the
    // program path alone on the command line.
    std::wstring args = L"\"" + lark::Utf8ToWide(program) + L"\"";
    if (answer) args += L" \"" + lark::Utf8ToWide(EscapeQuotes(*answer)) + L"\" ";
    updater_ = Launch(dir_ / "LDUpgrade.exe", args, dir_);
    ASSERT_NE(updater_, nullptr);
    pid_ = GetProcessId(updater_);
  }
  // The path's file name, not its folder, names the desktop program; the "Yes" case relies on it.
  void Run(const std::string& answer) { Run("C:\\Larkdial\\Pellmark.exe", &answer); }

  // Waits for the message box of the updater's process with this title.
  HWND Box(const wchar_t* title) {
    // Message boxes have the dialog class "#32770". The wait stops early when the updater process
    // has ended, and returns nullptr then or after 120 seconds.
    HWND box = nullptr;
    WaitFor([&] { return (box = FindTopWindow(pid_, L"#32770", title)) != nullptr ||
                         WaitForSingleObject(updater_, 0) == WAIT_OBJECT_0; },
            120);
    return box;
  }

  // The lines of the updater window's hidden log list.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    // The sentinel line makes size assertions fail with a readable message when the window is
    // gone.
    HWND form = FindTopWindow(pid_, L"LarkdialUpgrade", nullptr);
    HWND list = form ? FindWindowExW(form, nullptr, L"ListBox", nullptr) : nullptr;
    if (!list) return {"(no log list)"};
    const int n = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // The length excludes the terminator, hence +1. A failing LB_GETTEXT returns a negative
      // value, which gives an empty line.
      std::wstring w(size_t(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
      int got = int(SendMessageW(list, LB_GETTEXT, i, LPARAM(w.data())));
      w.resize(got > 0 ? size_t(got) : 0);
      lines.push_back(lark::WideToUtf8(w));
    }
    return lines;
  }

  // The overall progress bar's maximum (the second bar of the window).
  int TotalMaximum() {
    HWND form = FindTopWindow(pid_, L"LarkdialUpgrade", nullptr);
    HWND bar = form ? FindWindowExW(form, nullptr, PROGRESS_CLASSW, nullptr) : nullptr;
    // The second FindWindowExW starts after the first bar, so it finds the second one.
    // PBM_GETRANGE with FALSE returns the upper limit, and -1 means no second bar was found.
    bar = bar ? FindWindowExW(form, bar, PROGRESS_CLASSW, nullptr) : nullptr;
    if (!bar) return -1;
    return int(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
  }

  void Press(HWND box, int button) {
    // Posted, not sent, so the test cannot block on the box. Only buttons that end the updater may
    // be pressed here; otherwise the 30-second wait fails.
    PostMessageW(box, WM_COMMAND, button, 0);
    ASSERT_EQ(WaitForSingleObject(updater_, 30000), WAIT_OBJECT_0) << "the updater did not end";
  }

  // Built the way the updater writes paths in its log, so it can be compared with StartDownLoad
  // lines and passed to GetFileVersion.
  std::string Local(const std::string& path) const { return Utf8(dir_) + "\\" + path; }

  // serverDir_ is this test's folder inside the cloud's update folder. pid_ limits every window
  // search to the updater's process.
  fs::path dir_, serverDir_;
  HANDLE updater_ = nullptr;
  DWORD pid_ = 0;
};

// Used only in failure messages, to show the whole log.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST_F(UpdaterTest, NothingNewerFetchesNothingAndAsksAtOnce) {
  Install("upd_sample_v1.exe", "Same.exe");
  Install("upd_sample_v1.exe", "Short.exe");
  Serve("upd_sample_v2.exe", "Same.exe");
  Serve("upd_sample_v2.exe", "Short.exe");
  // The server holds v2 for both names, so unchanged bytes prove the file was not rewritten.
  const std::string before = ReadBytes(dir_ / "Same.exe");
  // Same version; and "1.2.3", which reads 1.2.0.0 like the local file.
  Run(AnswerText({{"Same.exe", ServerUrl("Same.exe"), "1.2.0.0"}, {"Short.exe", ServerUrl("Short.exe"), "1.2.3"}}));
  HWND box = Box(L"提示");
  ASSERT_NE(box, nullptr) << "no completion question";
  // "OnIniDownLoad 0" means zero files were planned, so the completion question comes without any
  // StartDownLoad line.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"OnIniDownLoad 0"});
  EXPECT_EQ(TotalMaximum(), 0);
  Press(box, IDNO);
  // Checked after Press, once the updater has ended, so no late request can be missed.
  EXPECT_TRUE(UpgradeRequests().empty());
  EXPECT_EQ(ReadBytes(dir_ / "Same.exe"), before);
  EXPECT_EQ(GetFileVersion(Local("Short.exe")), kV1);
}

TEST_F(UpdaterTest, NewerAndMissingFilesAreFetchedAMissingFolderFailsOnlyItsFile) {
  Install("upd_sample_v1.exe", "Old.exe");
  Install("upd_sample_v1.exe", "Pellmark.exe");  // started again by "Yes"
  Serve("upd_sample_v2.exe", "Old.exe");
  Serve("upd_sample_v2.exe", "sub/New.exe");
  Serve("upd_sample_v2.exe", "Lost.exe");
  // "sub" exists so New.exe can be written; "nodir" is deliberately left absent.
  fs::create_directories(dir_ / "sub");
  Run(AnswerText({{"Old.exe", ServerUrl("Old.exe"), "1.3.0.0"},
                {"nodir\\Lost.exe", ServerUrl("Lost.exe"), "1.3.0.0"},
                {"sub\\New.exe", ServerUrl("sub/New.exe"), "1.0.0.1"}}));
  HWND box = Box(L"提示");
  ASSERT_NE(box, nullptr) << "no completion question";
  const auto lines = LogLines();
  // One start line per entry, plus one failure line for the missing folder.
  ASSERT_EQ(lines.size(), 5u) << Join(lines);
  EXPECT_EQ(lines[0], "OnIniDownLoad 3");
  EXPECT_EQ(lines[1], "StartDownLoad 1," + Local("Old.exe"));
  EXPECT_EQ(lines[2], "StartDownLoad 2," + Local("nodir\\Lost.exe"));
  EXPECT_NE(lines[3].find("nodir"), std::string::npos) << lines[3];  // the failure, naming the file
  EXPECT_EQ(lines[4], "StartDownLoad 3," + Local("sub\\New.exe"));

  Press(box, IDYES);
  EXPECT_EQ(GetFileVersion(Local("Old.exe")), kV2);
  EXPECT_EQ(ReadBytes(dir_ / "Old.exe"), ReadBytes(BinDir() / "upd_sample_v2.exe"));
  EXPECT_EQ(GetFileVersion(Local("sub\\New.exe")), kV2);
  EXPECT_FALSE(fs::exists(dir_ / "nodir"));
  // No temporary file is left beside the replaced ones.
  for (const auto& e : fs::directory_iterator(dir_)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(e.path().extension(), ".exe") << Utf8(e.path());
    }
  }
  const std::vector<std::string> wanted = {"/Upgrade/" + ServerUrl("Old.exe"), "/Upgrade/" + ServerUrl("Lost.exe"),
                                           "/Upgrade/" + ServerUrl("sub/New.exe")};
  EXPECT_EQ(UpgradeRequests(), wanted);

  // "Yes" started the desktop program by its bare name (found in the
  // updater's folder, its working folder).
  EXPECT_TRUE(WaitFor([] { return ProcessRunning(L"Pellmark.exe"); }, 20));
  // Stopped here so later tests that expect no desktop program running do not see this one.
  lark::updating::KillProcessesByName("Pellmark.exe");
}

TEST_F(UpdaterTest, FailedDownloadsLeaveTheOldFileAndTheRestGoesOn) {
  Install("upd_sample_v1.exe", "Dropped.exe");
  Install("upd_sample_v1.exe", "Absent.exe");
  Serve("upd_sample_v2.exe", "Dropped.exe");
  Serve("upd_sample_v2.exe", "Fine.exe");
  const std::string old = ReadBytes(dir_ / "Dropped.exe");
  // The first update file request loses its connection without an answer.
  ASSERT_NE(Cloud("POST", "/_test/fault", R"({"op":"upgrade","drop":true})").find("1000"), std::string::npos);
  Run(AnswerText({{"Dropped.exe", ServerUrl("Dropped.exe"), "1.3.0.0"},
                {"Absent.exe", ServerUrl("NotOnServer.exe"), "1.3.0.0"},  // 404
                {"Fine.exe", ServerUrl("Fine.exe"), "1.3.0.0"}}));
  HWND box = Box(L"提示");
  ASSERT_NE(box, nullptr) << "no completion question";
  const auto lines = LogLines();
  // Start 1, its drop error, start 2, its 404 error, start 3, after the opening count line.
  ASSERT_EQ(lines.size(), 6u) << Join(lines);
  EXPECT_EQ(lines[0], "OnIniDownLoad 3");
  EXPECT_EQ(lines[1].rfind("StartDownLoad 1,", 0), 0u);
  EXPECT_NE(lines[2].find("Dropped.exe"), std::string::npos) << lines[2];
  EXPECT_NE(lines[4].find("404"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5].rfind("StartDownLoad 3,", 0), 0u);
  Press(box, IDNO);
  EXPECT_EQ(ReadBytes(dir_ / "Dropped.exe"), old);
  EXPECT_EQ(GetFileVersion(Local("Absent.exe")), kV1);
  EXPECT_EQ(GetFileVersion(Local("Fine.exe")), kV2);
  EXPECT_FALSE(ProcessRunning(L"Pellmark.exe"));  // "No" starts nothing
}

// Answers that announce more than they deliver: the part is never written.
TEST_F(UpdaterTest, CutDownloadsLeaveTheOldFileAndAreReported) {
  Install("upd_sample_v1.exe", "Cut.exe");
  Install("upd_sample_v1.exe", "Chunked.exe");
  Install("upd_sample_v1.exe", "Whole.exe");
  Serve("upd_sample_v2.exe", "Cut.exe");
  Serve("upd_sample_v2.exe", "Chunked.exe");
  Serve("upd_sample_v2.exe", "Whole.exe");
  const std::string old = ReadBytes(dir_ / "Cut.exe");
  // For example, a 100000-byte sample gives 50000, so each cut answer carries half the file.
  const size_t half = ReadBytes(BinDir() / "upd_sample_v2.exe").size() / 2;
  // Faults are taken in request order: the first file gets the whole
  // length announced and the connection closed halfway, the second a
  // chunked answer that ends without its last chunk.
  ASSERT_NE(Cloud("POST", "/_test/fault", json{{"op", "upgrade"}, {"cut_at", half}}.dump())
                .find("1000"),
            std::string::npos);
  // Queued after the first fault, so it hits the second request, Chunked.exe.
  ASSERT_NE(Cloud("POST", "/_test/fault",
                  json{{"op", "upgrade"}, {"cut_at", half}, {"chunked", true}}.dump())
                .find("1000"),
            std::string::npos);
  Run(AnswerText({{"Cut.exe", ServerUrl("Cut.exe"), "1.3.0.0"},
                {"Chunked.exe", ServerUrl("Chunked.exe"), "1.3.0.0"},
                {"Whole.exe", ServerUrl("Whole.exe"), "1.3.0.0"}}));
  HWND box = Box(L"提示");
  ASSERT_NE(box, nullptr) << "no completion question";
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 6u) << Join(lines);
  EXPECT_NE(lines[2].find("Cut.exe"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("下载不完整"), std::string::npos) << lines[2];
  EXPECT_NE(lines[4].find("Chunked.exe"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5].rfind("StartDownLoad 3,", 0), 0u) << Join(lines);
  Press(box, IDNO);
  EXPECT_EQ(ReadBytes(dir_ / "Cut.exe"), old);
  EXPECT_EQ(GetFileVersion(Local("Chunked.exe")), kV1);
  EXPECT_EQ(GetFileVersion(Local("Whole.exe")), kV2);
  // No subfolders exist here, so every entry, partial files included, must end in ".exe".
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().extension(), ".exe") << Utf8(e.path());
}

// The download thread on its own, with a short stall limit: a server that
// sends part of a file and then nothing fails that file, and the walk goes
// on with the next one.
TEST_F(UpdaterTest, AStalledTransferFailsItsFileWithinTheLimit) {
  Install("upd_sample_v1.exe", "Stalled.exe");
  Install("upd_sample_v1.exe", "Next.exe");
  Serve("upd_sample_v2.exe", "Stalled.exe");
  Serve("upd_sample_v2.exe", "Next.exe");
  const std::string old = ReadBytes(dir_ / "Stalled.exe");
  // The cloud sends 1000 bytes and then holds the connection open without sending more.
  ASSERT_NE(Cloud("POST", "/_test/fault",
                  json{{"op", "upgrade"}, {"cut_at", 1000}, {"hang", true}}.dump())
                .find("1000"),
            std::string::npos);
  auto parsed = lark::updating::ParseManifest(AnswerText({{"Stalled.exe", ServerUrl("Stalled.exe"), "1.3.0.0"},
                                                          {"Next.exe", ServerUrl("Next.exe"), "1.3.0.0"}}));
  ASSERT_TRUE(parsed.manifest) << parsed.error;
  const std::string programDir = Utf8(dir_) + "\\";
  // Decides which entries to fetch by comparing each local version with the announced one.
  // programDir ends in a backslash, matching what the updater itself is given.
  lark::updating::PlanDownloads(*parsed.manifest, programDir,
                                [](const std::string& p) { return GetFileVersion(p); });

  // A message-only window: never shown, it only receives the thread's messages.
  HWND sink = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(sink, nullptr);
  std::mutex m;
  std::vector<std::string> errors;
  {
    // The block makes the thread object end before the sink window is destroyed and before errors
    // is read. The callback runs on the download thread, hence the mutex.
    lark::updating::TTrdDownLoadFile thread(sink, std::move(*parsed.manifest), programDir);
    thread.stallMs = 2000;
    thread.OnDownLoadError = [&](const std::string& text) {
      std::lock_guard<std::mutex> lock(m);
      errors.push_back(text);
    };
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(thread.Start());
    MSG msg{};
    bool done = false;
    while (!done && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
      while (PeekMessageW(&msg, sink, 0, 0, PM_REMOVE)) done = done || msg.message == lark::updating::WM_DOWNLOAD_DONE;
      Sleep(20);
    }
    ASSERT_TRUE(done) << "the stalled transfer held the thread";
    // With stallMs at 2000, the whole walk must finish well within this limit, not the 30-second
    // loop bound.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  }
  DestroyWindow(sink);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Stalled.exe"), std::string::npos) << errors[0];
  EXPECT_EQ(ReadBytes(dir_ / "Stalled.exe"), old);
  EXPECT_EQ(GetFileVersion(Local("Next.exe")), kV2);
}

// Closing the window while a server holds a transfer: the agent is asked;
// "No" keeps the update running, "Yes" ends the program at once with the
// file untouched and no completion question.
TEST_F(UpdaterTest, ClosingDuringAHangingDownloadAsksThenEnds) {
  Install("upd_sample_v1.exe", "Held.exe");
  Serve("upd_sample_v2.exe", "Held.exe");
  const std::string old = ReadBytes(dir_ / "Held.exe");
  ASSERT_NE(Cloud("POST", "/_test/fault", json{{"op", "upgrade"}, {"cut_at", 1000}, {"hang", true}}.dump())
                .find("1000"),
            std::string::npos);
  Run(AnswerText({{"Held.exe", ServerUrl("Held.exe"), "1.3.0.0"}}));
  ASSERT_TRUE(WaitFor(
      [] {
        // The close must happen mid-transfer, so the test waits until the cloud records a stalled
        // outcome. An unreadable reply keeps the polling going.
        json j = json::parse(Cloud("GET", "/_test/received"), nullptr, false);
        if (j.is_discarded()) return false;
        for (const auto& r : j["requests"])
          if (r.value("outcome", "") == "stalled") return true;
        return false;
      },
      30));
  HWND form = FindTopWindow(pid_, L"LarkdialUpgrade", nullptr);
  ASSERT_NE(form, nullptr);

  PostMessageW(form, WM_CLOSE, 0, 0);
  HWND ask = Box(L"岚拓云版本升级");
  ASSERT_NE(ask, nullptr) << "closing did not ask";
  // Posted directly rather than through Press, because "No" must not end the process.
  PostMessageW(ask, WM_COMMAND, IDNO, 0);
  Sleep(500);
  // A timeout proves the updater still runs half a second after "No".
  ASSERT_EQ(WaitForSingleObject(updater_, 0), WAIT_TIMEOUT) << "\"No\" ended the updater";
  EXPECT_TRUE(IsWindow(form));

  PostMessageW(form, WM_CLOSE, 0, 0);
  ask = Box(L"岚拓云版本升级");
  ASSERT_NE(ask, nullptr) << "closing did not ask again";
  const auto t0 = std::chrono::steady_clock::now();
  Press(ask, IDYES);
  // The start time is taken before Press, so this bound also covers Press's wait for the process
  // to end.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(ReadBytes(dir_ / "Held.exe"), old);
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().extension(), ".exe") << Utf8(e.path());
}

TEST_F(UpdaterTest, OnlyTheProgramPathEndsTheRunningDesktopProgramAndExits) {
  // A desktop program whose image name is in capitals, and a bystander.
  Install("upd_sample_v1.exe", "PELLMARK.EXE");
  Install("upd_sample_v1.exe", "Bystander.exe");
  // Both run from the scratch folder; only the capitalised one matches the program path's file
  // name.
  HANDLE desktop = Launch(dir_ / "PELLMARK.EXE", L"", dir_);
  HANDLE bystander = Launch(dir_ / "Bystander.exe", L"", dir_);
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(bystander, nullptr);
  ASSERT_TRUE(WaitFor([] { return ProcessRunning(L"PELLMARK.EXE"); }, 20));

  // No answer is given: the updater only ends the program matching the path's file name, ignoring
  // its folder and letter case, and then exits.
  Run("D:\\Some Where\\Pellmark.exe", nullptr);
  ASSERT_EQ(WaitForSingleObject(updater_, 30000), WAIT_OBJECT_0) << "the updater did not end";
  ASSERT_EQ(WaitForSingleObject(desktop, 10000), WAIT_OBJECT_0) << "the desktop program still runs";
  DWORD code = 99;
  GetExitCodeProcess(desktop, &code);
  EXPECT_EQ(code, 0u);
  // The bystander must still be running, so only the matching name was ended.
  EXPECT_EQ(WaitForSingleObject(bystander, 0), WAIT_TIMEOUT);
  TerminateProcess(bystander, 0);
  CloseHandle(bystander);
  CloseHandle(desktop);
}

TEST_F(UpdaterTest, UnreadableAnswersAreReportedAndFetchNothing) {
  Install("upd_sample_v1.exe", "Kept.exe");
  Serve("upd_sample_v2.exe", "Kept.exe");
  // Each answer is truncated JSON, or valid JSON without a port, so no download may start.
  const std::string answers[] = {
      "{\"urlUpgradeHost\":\"127.0.0.1\",",  // cut short
      "{\"urlUpgradeHost\":\"127.0.0.1\",\"LarkdialUpgradeInfo\":[{\"File\":\"Kept.exe\",\"Path\":\"Kept.exe\","
      "\"url\":\"" + ServerUrl("Kept.exe") + "\",\"Ver\":\"9.0.0.0\"}]}",  // no port
  };
  for (const std::string& answer : answers) {
    Run(answer);
    HWND box = Box(L"岚拓云版本升级");
    ASSERT_NE(box, nullptr) << "no error message for " << answer;
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << Join(lines);
    // The single log line begins with the invalid-answer message, and nothing else is logged.
    EXPECT_EQ(lines[0].rfind("升级信息无效", 0), 0u) << lines[0];
    Press(box, IDOK);
    // Closed and cleared so the next Run's handle replaces it, and TearDown does not close it
    // twice.
    CloseHandle(updater_);
    updater_ = nullptr;
  }
  // Checked after both runs: neither answer led to any update file request.
  EXPECT_TRUE(UpgradeRequests().empty());
  EXPECT_EQ(GetFileVersion(Local("Kept.exe")), kV1);
}

}  // namespace
