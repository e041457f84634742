// Shared foundations against the real Windows services (run under Wine
// with code page 936): the private-profile service behind the settings
// helpers, ANSI conversion of log lines, and heap text posted to a window.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/core/txtlog.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/posted_text.h"
#include "common/win/txtlog_win.h"

namespace fs = std::filesystem;

namespace {

// GBK bytes of the Chinese texts used below.
const char kGbkZhixian[] = "\xD6\xB1\xCF\xDF";  // 直线
const char kGbkYunxing[] = "\xD4\xCB\xD0\xD0";  // 运行
const char kGbkShenzhen[] = "\xC9\xEE\xDB\xDA";  // 深圳

// A fresh folder with a Chinese name under the Windows temp folder.
class TempDir {
 public:
  // Each instance makes a new folder with a Chinese name. The process id keeps parallel runs
  // apart, and the static serial keeps instances within one process apart.
  TempDir() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    static int serial = 0;
    path_ = fs::path(tmp) / (L"lark_测试_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                             std::to_wstring(++serial));
    fs::create_directories(path_);
  }
  // Cleanup uses the error_code overloads so the destructor never throws. Attributes are reset to
  // normal first, so that files a test left read-only can still be removed with the folder.
  ~TempDir() {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(path_, ec))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Gives the path of a file inside the folder in UTF-8, the form the lark settings and log
  // functions take.
  std::string Utf8(const wchar_t* name) const { return lark::WideToUtf8((path_ / name).wstring()); }

 private:
  fs::path path_;
};

// Reads the whole file as raw bytes, so GBK text and CRLF pairs are compared exactly as stored.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before any
// profile call reads them.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// ---------------------------------------------------------------- encoding

TEST(Encoding, ChineseThroughAnsiCodePageWideAndBstr) {
  // ASCII passes through the ANSI conversion unchanged, and an empty input gives an empty output
  // rather than an error.
  EXPECT_EQ(lark::Utf8ToAcp(u8"直线 line"), std::string(kGbkZhixian) + " line");
  EXPECT_EQ(lark::AcpToUtf8(std::string(kGbkYunxing)), u8"运行");
  EXPECT_EQ(lark::Utf8ToWide(u8"深圳"), L"深圳");
  EXPECT_EQ(lark::WideToUtf8(L"深圳"), u8"深圳");
  EXPECT_EQ(lark::Utf8ToAcp(""), "");

  const std::string withNul("a\0" "\xE5\x88\x86", 5);  // "a", NUL, "分"
  lark::UniqueBstr b(withNul);
  ASSERT_NE(b.get(), nullptr);
  // Three UTF-16 units: "a", the embedded NUL and the one unit of the Chinese character. This
  // shows that the byte count, not a terminator, bounds the conversion both ways.
  EXPECT_EQ(SysStringLen(b.get()), 3u);
  EXPECT_EQ(b.utf8(), withNul);
  EXPECT_EQ(lark::BstrToUtf8(nullptr), "");
  lark::UniqueBstr empty("");
  EXPECT_NE(empty.get(), nullptr);  // an empty BSTR, not a null one
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
}

// ----------------------------------------------------------- settings file

TEST(Settings, ModulePathsPointBesideThisProgram) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // Linked into the test program, "this module" is the program itself.
  EXPECT_EQ(lark::ModuleFilePath(), lark::WideToUtf8(exe));
  // ModuleDir ends in a backslash and is a prefix of the module path, so IniFilePath is that
  // folder joined straight to the file name.
  const std::string dir = lark::ModuleDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  EXPECT_EQ(lark::ModuleFilePath().rfind(dir, 0), 0u);
  EXPECT_EQ(lark::IniFilePath(), dir + "Larkdial.ini");
}

// Members initialise in declaration order, so dir must stay above ini, which is built from it.
// Each test gets its own folder and file.
struct SettingsFile : ::testing::Test {
  TempDir dir;
  std::string ini = dir.Utf8(L"Larkdial.ini");
  // The file mixes the cases the readers must handle: blanks around values, empty values, several
  // numeric spellings, GBK text, a value longer than the read buffer, and a second section.
  void SetUp() override {
    WriteBytes(dir.path() / L"Larkdial.ini",
               "[OstrevoCloud]\r\n"
               "Host=  cloud.example.com  \r\n"
               "AreaCode=\r\n"
               "PortHex=0x1F91\r\n"
               "PortDollar=$1F91\r\n"
               "PortLetter=80a\r\n"
               "PortEmpty=\r\n"
               "PortBlanks=  8082  \r\n"
               "PortInner=80 81\r\n"
               "City=" + std::string(kGbkShenzhen) + "\r\n"
               "Long=" + std::string(3000, 'v') + "\r\n"
               "[SKIN]\r\n"
               "SkinName=\r\n");
  }
};

TEST_F(SettingsFile, StringReads) {
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    std::string expect;
  };
  const Case cases[] = {
      {"OstrevoCloud", "Host", "d", "cloud.example.com"},  // blanks dropped
      {"ostrevocloud", "HOST", "d", "cloud.example.com"},  // names ignore case
      {"OstrevoCloud", "AreaCode", "0755", ""},            // present but empty
      {"OstrevoCloud", "Missing", "0755", "0755"},
      {"Pellmark", "Host", "d", "d"},                      // missing section
      {"SKIN", "SkinName", "iOS dark (internal)", ""},
      {"OstrevoCloud", "City", "", u8"深圳"},
      {"OstrevoCloud", "Long", "", std::string(lark::kIniValueBuffer - 1, 'v')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lark::ReadIniString(ini, c.section, c.key, c.def), c.expect) << c.section << "/" << c.key;
}

TEST_F(SettingsFile, IntegerReads) {
  struct Case {
    const char* key;
    int32_t expect;  // default 8081
  };
  const Case cases[] = {
      {"PortHex", 8081},   {"PortDollar", 8081}, {"PortLetter", 8081}, {"PortEmpty", 8081},
      {"PortBlanks", 8082}, {"PortInner", 8081}, {"Missing", 8081},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lark::ReadIniInteger(ini, "OstrevoCloud", c.key, c.expect == 8081 ? 8081 : 1), c.expect)
        << c.key;
  // With a different default, the trailing letter makes the whole value fall back instead of
  // yielding the leading 80.
  EXPECT_EQ(lark::ReadIniInteger(ini, "OstrevoCloud", "PortLetter", 7), 7);
  // 0x1F91 is 8081 in decimal, so the default 7 is needed to show that the hex spelling is parsed;
  // the table row alone cannot tell.
  EXPECT_EQ(lark::ReadIniInteger(ini, "OstrevoCloud", "PortHex", 7), 8081);
}

TEST(Settings, MissingFileReadsDefaults) {
  TempDir dir;
  const std::string ini = dir.Utf8(L"Larkdial.ini");
  EXPECT_EQ(lark::ReadIniString(ini, "OstrevoCloud", "AreaCode", "0755"), "0755");
  EXPECT_EQ(lark::ReadIniInteger(ini, "OstrevoCloud", "Port", 8081), 8081);
  EXPECT_FALSE(fs::exists(dir.path() / L"Larkdial.ini"));  // reading creates nothing
}

// Writes create the file and each section on demand. The second Host write replaces the first
// instead of adding a line.
TEST(Settings, WritesCreateFileAndSectionAndStoreGbk) {
  TempDir dir;
  const std::string ini = dir.Utf8(L"Larkdial.ini");
  lark::WriteIniString(ini, "OstrevoCloud", "Host", "10.0.0.1");
  lark::WriteIniInteger(ini, "OstrevoCloud", "Port", 8081);
  lark::WriteIniInteger(ini, "OstrevoCloud", "ExtNoLen", -3);
  lark::WriteIniString(ini, "SKIN", "SkinName", u8"直线");
  lark::WriteIniString(ini, "OstrevoCloud", "Host", "10.0.0.2");  // replaces

  EXPECT_EQ(lark::ReadIniString(ini, "OstrevoCloud", "Host", ""), "10.0.0.2");
  EXPECT_EQ(lark::ReadIniInteger(ini, "OstrevoCloud", "Port", 0), 8081);
  EXPECT_EQ(lark::ReadIniInteger(ini, "OstrevoCloud", "ExtNoLen", 0), -3);
  EXPECT_EQ(lark::ReadIniString(ini, "SKIN", "SkinName", ""), u8"直线");

  // The raw bytes show integers stored as decimal text, sign included, and the Chinese value
  // stored as GBK followed by CRLF.
  const std::string bytes = ReadBytes(dir.path() / L"Larkdial.ini");
  EXPECT_TRUE(Contains(bytes, "[OstrevoCloud]")) << bytes;
  EXPECT_TRUE(Contains(bytes, "Port=8081")) << bytes;
  EXPECT_TRUE(Contains(bytes, "ExtNoLen=-3")) << bytes;
  EXPECT_TRUE(Contains(bytes, "SkinName=" + std::string(kGbkZhixian) + "\r\n")) << bytes;
  EXPECT_FALSE(Contains(bytes, "10.0.0.1"));
}

// Both write helpers must throw std::runtime_error when the write is refused. The string write's
// message must name the file, and a write that returns normally is recorded as a failure.
void ExpectRefusedWrite(const std::string& ini) {
  try {
    lark::WriteIniString(ini, "OstrevoCloud", "Host", "lost");
    ADD_FAILURE() << "refused write did not throw: " << ini;
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(Contains(e.what(), ini)) << e.what();
  }
  EXPECT_THROW(lark::WriteIniInteger(ini, "OstrevoCloud", "Port", 1), std::runtime_error);
}

TEST(Settings, WriteIntoMissingFolderThrowsNamingTheFile) {
  TempDir dir;
  ExpectRefusedWrite(dir.Utf8(L"gone\\Larkdial.ini"));
  // The refused write does not create the missing folder.
  EXPECT_FALSE(fs::exists(dir.path() / L"gone"));
}

TEST(Settings, WriteToReadOnlyFileThrowsNamingTheFileAndKeepsIt) {
  TempDir dir;
  const std::string ini = dir.Utf8(L"Larkdial.ini");
  const fs::path file = dir.path() / L"Larkdial.ini";
  lark::WriteIniString(ini, "OstrevoCloud", "Host", "kept");
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  // Opening for writing is a probe. If it succeeds, the read-only attribute is not enforced here
  // and the refusal cannot be shown.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    // Wine maps the attribute to Unix permissions, which do not bind root;
    // Windows 7-11 refuse the open and so the profile write.
    GTEST_SKIP() << "read-only attribute not enforced here (Wine run as root)";
  }
  ExpectRefusedWrite(ini);
  // The refused writes leave the earlier value in the file.
  EXPECT_EQ(lark::ReadIniString(ini, "OstrevoCloud", "Host", ""), "kept");
}

// ---------------------------------------------------------------- text log

const std::regex kStamp(R"(\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d )");

// The texts of the lines from byte `from` on, time stamps checked and cut.
std::vector<std::string> LogTexts(const std::string& fileUtf8, size_t from = 0) {
  // The UTF-8 name is turned back into a wide path so the Chinese folder resolves.
  const std::string all = ReadBytes(fs::path(lark::Utf8ToWide(fileUtf8)));
  std::vector<std::string> out;
  size_t pos = from;
  // Every line must end in CRLF. A trailing fragment is reported once and ends the scan.
  while (pos < all.size()) {
    const size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line";
      break;
    }
    const std::string line = all.substr(pos, end - pos);
    // The stamp is 19 characters: "mm-dd" (5), a space, "hh:nn:ss:zzz" (12) and a trailing space.
    // A line shorter than that fails here and is kept whole.
    EXPECT_TRUE(line.size() >= 19 && std::regex_match(line.substr(0, 19), kStamp)) << line;
    out.push_back(line.size() >= 19 ? line.substr(19) : line);
    pos = end + 2;
  }
  return out;
}

size_t FileSize(const std::string& fileUtf8) {
  std::error_code ec;
  // A missing file counts as size 0, so a test whose log file is new reads it from the start.
  const auto n = fs::file_size(fs::path(lark::Utf8ToWide(fileUtf8)), ec);
  return ec ? 0 : size_t(n);
}

TEST(TextLog, ChineseLineLandsAsGbkInNamedFileUnderChineseFolder) {
  TempDir dir;
  lark::WinClock clock;
  // The log is rooted at the temp folder. LogName and LogDir, set before the first line, decide
  // the file's name and subfolder.
  lark::TTxtLog log(lark::WideToUtf8(dir.path().wstring()), clock);
  log.LogName = "Larkdial";
  log.LogDir = "LarkdialLog";
  // WriteLine takes ANSI bytes, so the UTF-8 text is converted before it is handed over.
  log.WriteLine(lark::Utf8ToAcp(u8"------ 运行 ------"));

  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(dir.path() / L"LarkdialLog")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  // Exactly one file, named with twelve digits and index 0.
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(Larkdial\d{12}_0\.txt)")))
      << files[0].filename().string();
  EXPECT_EQ(lark::Utf8ToWide(log.CurrentFileName()), files[0].wstring());
  const std::string bytes = ReadBytes(files[0]);
  // 19 stamp bytes, 18 bytes of text (7, then 4 GBK bytes, then 7) and the 2-byte CRLF.
  ASSERT_EQ(bytes.size(), 19u + 18u + 2u);
  EXPECT_TRUE(std::regex_match(bytes.substr(0, 19), kStamp));
  EXPECT_EQ(bytes.substr(19), "------ " + std::string(kGbkYunxing) + " ------\r\n");
}

// The library-wide log writes beside this program; each test removes its file.
struct LibraryLog : ::testing::Test {
  std::string file;
  size_t from = 0;
  // LogAcquire holds the shared log for the test's duration. The starting size is remembered so
  // that LogTexts reads only lines this test wrote, and detail logging starts off.
  void SetUp() override {
    lark::LogAcquire();
    file = lark::CurrentLogFile();
    from = FileSize(file);
    lark::SetDetailLog(false);
  }
  // The log is released before its file is removed. Removing the folder simply fails, through the
  // error code, while other files remain in it.
  void TearDown() override {
    lark::SetDetailLog(false);
    lark::LogRelease();
    std::error_code ec;
    const fs::path p(lark::Utf8ToWide(file));
    fs::remove(p, ec);
    fs::remove(p.parent_path(), ec);  // only if nothing else is in it
  }
};

TEST_F(LibraryLog, WritesBesideModuleInAnsiWithDetailSwitch) {
  EXPECT_EQ(file.rfind(lark::ModuleDir() + "LarkdialLog\\Larkdial", 0), 0u) << file;
  lark::WriteLog(u8"------ 运行 ------");
  // Dropped, because detail logging is still off.
  lark::WriteDetailLog("hidden detail");
  lark::SetDetailLog(true);
  lark::WriteDetailLog("shown detail");
  // An empty text still writes a stamped line, which LogTexts reports as an empty string.
  lark::WriteLog("");

  // A second instance shares the log; the first release keeps it alive.
  lark::LogAcquire();
  // The extra acquire and release leave the count where SetUp put it.
  lark::LogRelease();
  lark::WriteLog("still open");

  EXPECT_EQ(LogTexts(file, from),
            (std::vector<std::string>{"------ " + std::string(kGbkYunxing) + " ------",
                                      "shown detail", "", "still open"}));
}

TEST(LibraryLogGone, WritesNothingWithoutLogObject) {
  // With no acquire in effect there is no log file, and writes are ignored.
  EXPECT_EQ(lark::CurrentLogFile(), "");
  EXPECT_NO_THROW(lark::WriteLog("nowhere"));
  lark::LogRelease();  // unbalanced release is harmless
  EXPECT_EQ(lark::CurrentLogFile(), "");
}

// ----------------------------------------------- text posted to a window

std::vector<std::string>* g_received = nullptr;

// A window procedure cannot reach the fixture directly, so lines are recorded into g_received
// while a fixture sets it.
LRESULT CALLBACK LogWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == lark::WM_LOG_LINE) {
    // TakePostedText takes ownership of the heap text carried in lParam, and the block is freed
    // when text leaves scope. The line is logged and, while a fixture is active, recorded.
    auto text = lark::TakePostedText(lp);
    lark::WriteLog(text.get());
    if (g_received) g_received->push_back(text.get());
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

HWND MakeLogWindow() {
  // The static initialiser registers the class once per process; later calls reuse the atom.
  static ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LogWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LarkFtLogWindow";
    return RegisterClassW(&wc);
  }();
  // HWND_MESSAGE makes a message-only window that is never shown. It belongs to the calling
  // thread, so messages posted to it wait in that thread's queue.
  return CreateWindowExW(0, MAKEINTATOM(atom), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Dispatches every message already queued for this thread, then returns without waiting for more.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

struct PostedLog : LibraryLog {
  HWND window = nullptr;
  std::vector<std::string> received;
  // The window is registered for posted text before it becomes the log window, so the first routed
  // line is accepted.
  void SetUp() override {
    LibraryLog::SetUp();
    g_received = &received;
    window = MakeLogWindow();
    ASSERT_NE(window, nullptr);
    lark::RegisterTextWindow(window);
    lark::SetLogWindow(window);
  }
  // Teardown runs in reverse order. Routing stops, retiring frees any text still queued in the
  // given message range, the window is destroyed, and only then is the log released.
  void TearDown() override {
    lark::SetLogWindow(nullptr);
    lark::RetireTextWindow(window, WM_USER + 100, WM_USER + 200);
    DestroyWindow(window);
    g_received = nullptr;
    LibraryLog::TearDown();
  }
  template <class F>
  void OnWorker(F f) {
    std::thread(f).join();
  }
};

TEST_F(PostedLog, WorkerLinesArriveInOrderAndAreWrittenWhateverTheSwitch) {
  OnWorker([] {
    lark::PostLog(u8"第一行 first");
    lark::PostLog("");  // nothing at all
    lark::PostDetailLog("detail while off");
    for (int i = 0; i < 50; ++i) lark::PostLog(std::to_string(i));
  });
  lark::SetDetailLog(true);
  OnWorker([] { lark::PostDetailLog("detail while on"); });
  // The switch was on when the worker posted; the window writes it anyway.
  lark::SetDetailLog(false);
  // 52 = the first line, the 50 numbered lines and the detail line posted while the switch was on.
  // The empty text posts nothing, and the detail line posted while off is dropped before posting.
  EXPECT_EQ(lark::PostedTextInFlight(), 52u);
  Pump();

  std::vector<std::string> expect{u8"第一行 first"};
  for (int i = 0; i < 50; ++i) expect.push_back(std::to_string(i));
  expect.push_back("detail while on");
  // Posts arrive in posting order, and the in-flight count returns to zero once the window has
  // taken every block.
  EXPECT_EQ(received, expect);
  EXPECT_EQ(lark::PostedTextInFlight(), 0u);

  // Each received line was also written to the log, one stamped line apiece, with the Chinese
  // stored as GBK.
  auto texts = LogTexts(file, from);
  ASSERT_EQ(texts.size(), expect.size());
  EXPECT_EQ(texts[0], "\xB5\xDA\xD2\xBB\xD0\xD0 first");  // GBK 第一行
  EXPECT_EQ(texts.back(), "detail while on");
}

TEST_F(PostedLog, NoLogWindowDropsLines) {
  lark::SetLogWindow(nullptr);
  OnWorker([] { lark::PostLog("dropped"); });
  // Without a log window nothing is allocated, so nothing is in flight or delivered.
  EXPECT_EQ(lark::PostedTextInFlight(), 0u);
  Pump();
  EXPECT_TRUE(received.empty());
}

TEST_F(PostedLog, RetireFreesQueuedTextAndRefusesLaterPosts) {
  OnWorker([] {
    for (int i = 0; i < 5; ++i) lark::PostLog("queued");
  });
  EXPECT_EQ(lark::PostedTextInFlight(), 5u);
  PostMessageW(window, WM_USER + 150, 0, 12345);  // not ours: dropped, not freed

  // Retiring removes the queued messages in the range, frees the five blocks, and marks the window
  // so that later posts to it are refused.
  lark::RetireTextWindow(window, WM_USER + 100, WM_USER + 200);
  EXPECT_EQ(lark::PostedTextInFlight(), 0u);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, window, WM_USER + 100, WM_USER + 200, PM_NOREMOVE));

  bool posted = true;
  // PostText returns false for a retired window, and PostLog, still routed to it, allocates
  // nothing.
  OnWorker([&] { posted = lark::PostText(window, lark::WM_LOG_LINE, 0, "late"); });
  EXPECT_FALSE(posted);
  lark::PostLog("late too");
  EXPECT_EQ(lark::PostedTextInFlight(), 0u);
  Pump();
  EXPECT_TRUE(received.empty());
}

TEST(PostedText, FailedPostFreesTheBlock) {
  HWND w = MakeLogWindow();
  ASSERT_NE(w, nullptr);
  lark::RegisterTextWindow(w);
  DestroyWindow(w);  // registered but dead: PostMessage fails
  // The block allocated for the failed post is freed at once, leaving nothing in flight.
  EXPECT_FALSE(lark::PostText(w, lark::WM_LOG_LINE, 0, "to nowhere"));
  EXPECT_EQ(lark::PostedTextInFlight(), 0u);
  lark::RetireTextWindow(w, WM_USER + 100, WM_USER + 200);
  // A null window is refused, and an lParam of 0 yields no text.
  EXPECT_FALSE(lark::PostText(nullptr, lark::WM_LOG_LINE, 0, "x"));
  EXPECT_EQ(lark::TakePostedText(0), nullptr);
}

}  // namespace
