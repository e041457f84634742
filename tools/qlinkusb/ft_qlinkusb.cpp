// The simulated phone box as the control meets it: loaded by path, entry
// points resolved by plain name, callbacks on the opening thread while it
// pumps messages, signals injected in process, through the pipe and by
// qlinkctl.exe, the configured failures, and the WAV files it records.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/win/encoding.h"
#include "tools/qlinkusb/qlinkusb.h"

namespace {

using namespace qlinkusb;

// One callback as it arrived, with the thread it ran on, so tests can check that delivery happens
// on the opening thread.
struct Received {
  int32_t device, event, param;
  std::string text;
  DWORD thread;
};
// Filled by OnSignal. Fixtures and cases clear it before opening, so counts start at zero.
std::vector<Received> g_received;

void __stdcall OnSignal(int32_t device, int32_t event, int32_t param, const char* text) {
  // A null text is recorded as "(null)", so it can be told apart from an empty one.
  g_received.push_back({device, event, param, text ? text : "(null)", GetCurrentThreadId()});
}

using Sig = std::tuple<int32_t, int32_t, std::string>;
// Drops the device and the thread, so expectations compare only event, parameter and text, in
// order of arrival.
std::vector<Sig> Signals() {
  std::vector<Sig> out;
  for (const auto& r : g_received) out.emplace_back(r.event, r.param, r.text);
  return out;
}

// Texts reach the callback in the ANSI code page (GBK here).
std::string Ansi(const char* utf8) { return lark::Utf8ToAcp(utf8); }

// The folder of the running test program, with its trailing backslash. The driver copies and
// qlinkctl.exe are looked for there.
std::wstring ExeDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

// Creates a folder for this process under the temp path and a `leaf` folder inside it, and returns
// the leaf folder with a trailing backslash. The results of CreateDirectoryW are not checked, so
// folders that already exist are simply reused.
std::wstring TempDir(const wchar_t* leaf) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + L"ft_qlinkusb_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  dir += leaf;
  dir += L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// Converts a wide path to the ANSI code page by way of UTF-8, which is the form the driver's path
// arguments take in these tests.
std::string ToAnsi(const std::wstring& w) { return lark::Utf8ToAcp(lark::WideToUtf8(w)); }

// Includes the process ID, so test programs running at the same time do not reach each other's
// box.
std::string PipeName() { return "QlinkUsbTest-" + std::to_string(GetCurrentProcessId()); }

// Pumps the thread's messages until `done` or the time is up. Short waits:
// `done` may turn true without a message (a process ending).
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done && done()) return true;
    // Unsigned subtraction keeps `elapsed` correct across a wrap of GetTickCount.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    // Waits at most 10 ms for a message. With 25 ms left it waits 10, so `done` is polled at least
    // that often.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(timeoutMs - elapsed, 10), QS_ALLINPUT);
  }
}
// A null `done` never ends the wait early, so this pumps for the whole time.
void PumpFor(DWORD ms) { PumpUntil(nullptr, ms); }
// Waits until at least `n` callbacks have been recorded, for five seconds by default.
bool PumpUntilCount(size_t n, DWORD timeoutMs = 5000) {
  return PumpUntil([n] { return g_received.size() >= n; }, timeoutMs);
}

// One loaded copy of the driver with every entry point looked up by name.
struct Driver {
  // Entry points that are missing stay null; complete() reports whether all of them were found.
  explicit Driver(const std::wstring& path) {
    module = LoadLibraryW(path.c_str());
    if (!module) return;
    auto get = [this](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    DevOpen = reinterpret_cast<VD_DevOpen_t>(get("VD_DevOpen"));
    DevClose = reinterpret_cast<VD_DevClose_t>(get("VD_DevClose"));
    GetDevInfo = reinterpret_cast<VD_GetDevInfo_t>(get("VD_GetDevInfo"));
    GetChannel = reinterpret_cast<VD_GetChannel_t>(get("VD_GetChannel"));
    RecordFile = reinterpret_cast<VD_RecordFile_t>(get("VD_RecordFile"));
    StopRecord = reinterpret_cast<VD_StopRecord_t>(get("VD_StopRecord"));
    Show = reinterpret_cast<VD_Show_t>(get("VD_Show"));
    Inject = reinterpret_cast<QS_Inject_t>(get("QS_Inject"));
    Command = reinterpret_cast<QS_Command_t>(get("QS_Command"));
    Configure = reinterpret_cast<QS_Configure_t>(get("QS_Configure"));
    LastRecordPath = reinterpret_cast<QS_GetLastRecordPath_t>(get("QS_GetLastRecordPath"));
    IsRecording = reinterpret_cast<QS_IsRecording_t>(get("QS_IsRecording"));
  }
  // Closes the device before FreeLibrary. A Driver whose load failed does neither.
  ~Driver() {
    if (!module) return;
    if (DevClose) DevClose();
    FreeLibrary(module);
  }
  bool complete() const {
    return module && DevOpen && DevClose && GetDevInfo && GetChannel && RecordFile && StopRecord && Show &&
           Inject && Command && Configure && LastRecordPath && IsRecording;
  }
  HMODULE module = nullptr;
  VD_DevOpen_t DevOpen = nullptr;
  VD_DevClose_t DevClose = nullptr;
  VD_GetDevInfo_t GetDevInfo = nullptr;
  VD_GetChannel_t GetChannel = nullptr;
  VD_RecordFile_t RecordFile = nullptr;
  VD_StopRecord_t StopRecord = nullptr;
  VD_Show_t Show = nullptr;
  QS_Inject_t Inject = nullptr;
  QS_Command_t Command = nullptr;
  QS_Configure_t Configure = nullptr;
  QS_GetLastRecordPath_t LastRecordPath = nullptr;
  QS_IsRecording_t IsRecording = nullptr;
};

// Fixture that loads QlinkUsb.dll from beside the test with the environment setting cleared. Every
// Configure call goes through a pipe name that belongs to this process.
class QlinkUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    SetEnvironmentVariableA("QLINKUSB_SIM", nullptr);
    drv = std::make_unique<Driver>(ExeDir() + L"QlinkUsb.dll");
    // A failed ASSERT in SetUp keeps the test body from running with an incomplete driver.
    ASSERT_TRUE(drv->complete()) << "QlinkUsb.dll beside the test, with every entry point";
    // A name of our own: other programs in the same Wine server may have
    // the driver open on the default pipe.
    ASSERT_EQ(Configure(""), QS_OK);
  }
  void TearDown() override {
    // Destroying the Driver closes the device and unloads the library before the environment
    // variable is cleared.
    drv.reset();
    SetEnvironmentVariableA("QLINKUSB_SIM", nullptr);
  }
  int32_t Configure(const std::string& extra) {
    // The pipe item comes first, so a pipe item in `extra`, such as "pipe=off", still overrides
    // it.
    return drv->Configure(("pipe=" + PipeName() + ";" + extra).c_str());
  }
  // Opens with ready=never so that only the test's own signals arrive.
  void OpenQuiet() {
    ASSERT_EQ(Configure("ready=never"), QS_OK);
    ASSERT_EQ(drv->DevOpen(&OnSignal), QS_OK);
  }
  std::unique_ptr<Driver> drv;
};

// The build without VD_DevOpen must still export the other driver functions.
TEST(QlinkUsbVariants, NoOpenVariantLacksOnlyTheOpen) {
  Driver d(ExeDir() + L"QlinkUsbNoOpen.dll");
  ASSERT_NE(d.module, nullptr);
  EXPECT_EQ(d.DevOpen, nullptr);
  EXPECT_TRUE(d.DevClose && d.GetDevInfo && d.GetChannel && d.RecordFile && d.StopRecord && d.Show);
}

TEST_F(QlinkUsb, ReadyModes) {
  struct Case {
    const char* ready;
    size_t atReturn;  // callbacks made inside VD_DevOpen
    DWORD quietMs;    // pumping this long brings nothing more
    bool comes;       // then it arrives
  } cases[] = {
      {"ready=async", 0, 0, true},
      {"ready=inside", 1, 0, false},
      {"ready=late:700", 0, 200, true},
      {"ready=never", 0, 800, false},
  };
  // All modes run on the same loaded driver. Each case closes the device again, so the next open
  // starts without a pending ready.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ready);
    g_received.clear();
    ASSERT_EQ(Configure(c.ready), QS_OK);
    ASSERT_EQ(drv->DevOpen(&OnSignal), QS_OK);
    size_t base = c.atReturn;
    EXPECT_EQ(g_received.size(), base);
    // late:700 must stay silent for the first 200 ms; never must stay silent for 800 ms.
    if (c.quietMs) {
      PumpFor(c.quietMs);
      EXPECT_EQ(g_received.size(), base);
    }
    if (c.comes) { EXPECT_TRUE(PumpUntilCount(base + 1)); }
    // Extra pumping catches a second ready callback, which would break the exact count below.
    PumpFor(100);
    ASSERT_EQ(g_received.size(), c.atReturn + (c.comes ? 1 : 0));
    if (!g_received.empty()) {
      const auto& r = g_received[0];
      EXPECT_EQ(r.device, kDeviceId);
      EXPECT_EQ(r.event, DN_STATUS);
      EXPECT_EQ(r.param, 1);
      EXPECT_EQ(r.text, Ansi("电话助理盒已就绪"));
      // Even async and late callbacks run on this thread, the one that opened the device and
      // pumps.
      EXPECT_EQ(r.thread, GetCurrentThreadId());
    }
    EXPECT_EQ(drv->DevClose(), QS_OK);
  }
}

TEST_F(QlinkUsb, InjectedSignalsArriveInOrderOnTheOpeningThread) {
  OpenQuiet();
  EXPECT_EQ(drv->Inject(DN_RING, 0, ""), QS_OK);
  EXPECT_EQ(drv->Inject(DN_CALLERID, 0, "13800138000"), QS_OK);
  EXPECT_EQ(drv->Command("dial 12#"), QS_OK);
  EXPECT_EQ(drv->Inject(DN_STATUS, DS_ALARM, Ansi("设备告警").c_str()), QS_OK);
  // Command takes ANSI text in pipe syntax, so "status 3" with a text gives DN_STATUS DS_ERROR
  // carrying that text.
  EXPECT_EQ(drv->Command(("status 3 " + Ansi("线路故障")).c_str()), QS_OK);  // pipe syntax, in ANSI
  // From another thread: still delivered here, after the earlier ones.
  std::thread other([&] { drv->Inject(DN_ONHOOK, 0, nullptr); });
  other.join();
  // A refused command returns QS_BAD_ARG and adds nothing to the nine expected signals.
  EXPECT_EQ(drv->Command("bogus"), QS_BAD_ARG);
  EXPECT_TRUE(g_received.empty()) << "nothing is called back before the thread pumps";

  // Two injects, four signals from "dial 12#", two statuses and the other thread's onhook make
  // nine.
  ASSERT_TRUE(PumpUntilCount(9));
  PumpFor(100);
  std::vector<Sig> expect = {
      {DN_RING, 0, ""},     {DN_CALLERID, 0, "13800138000"}, {DN_OFFHOOK, 0, ""},
      {DN_DTMF, 0, "1"},    {DN_DTMF, 0, "2"},               {DN_DTMF, 0, "#"},
      {DN_STATUS, DS_ALARM, Ansi("设备告警")}, {DN_STATUS, DS_ERROR, Ansi("线路故障")}, {DN_ONHOOK, 0, ""},
  };
  EXPECT_EQ(Signals(), expect);
  for (const auto& r : g_received) {
    EXPECT_EQ(r.thread, GetCurrentThreadId());
    EXPECT_EQ(r.device, kDeviceId);
  }
}

TEST_F(QlinkUsb, CloseDropsPendingSignalsAndReopenWorks) {
  OpenQuiet();
  // The ring is queued but not delivered, since nothing has pumped yet; closing must discard it.
  drv->Inject(DN_RING, 0, "");
  EXPECT_EQ(drv->DevClose(), QS_OK);
  PumpFor(200);
  EXPECT_TRUE(g_received.empty()) << "no callback after VD_DevClose";
  EXPECT_EQ(drv->Inject(DN_RING, 0, ""), QS_NOT_OPEN);
  unsigned char info[16];
  EXPECT_EQ(drv->GetDevInfo(info), QS_NOT_OPEN);
  // Opening the pipe as a client shows whether the server end still exists.
  HANDLE h = CreateFileA(("\\\\.\\pipe\\" + PipeName()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "the pipe closes with the device";
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  EXPECT_EQ(drv->DevClose(), QS_OK) << "closing twice is harmless";

  // Reopening, also over an open device, starts afresh.
  ASSERT_EQ(Configure("ready=async"), QS_OK);
  ASSERT_EQ(drv->DevOpen(&OnSignal), QS_OK);
  // A second open over the first replaces it, so only one async ready should arrive in total.
  ASSERT_EQ(drv->DevOpen(&OnSignal), QS_OK);
  ASSERT_TRUE(PumpUntilCount(1));
  PumpFor(200);
  EXPECT_EQ(g_received.size(), 1u) << "the first open's ready is dropped with it";
}

// A pipe client on another thread stands in for another process.
TEST_F(QlinkUsb, PipeCommandsAreDeliveredOnTheOpeningThread) {
  OpenQuiet();
  std::vector<std::string> answers;
  std::thread client([&] {
    std::string name = "\\\\.\\pipe\\" + PipeName();
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // Two writes that split a line: lines, not writes, are commands.
    const char part1[] = "call 13800138000\nbog";
    // The empty line gets no answer, while the other five lines get one each; that is why the
    // reader stops at five newlines.
    const char part2[] = "us\r\n\nping\ndtmf 5\nonhook\n";
    DWORD n;
    WriteFile(h, part1, sizeof part1 - 1, &n, nullptr);
    Sleep(50);
    WriteFile(h, part2, sizeof part2 - 1, &n, nullptr);
    std::string all;
    char buf[256];
    // Reads until five answer lines have arrived, or until ReadFile fails or returns zero bytes.
    while (std::count(all.begin(), all.end(), '\n') < 5 && ReadFile(h, buf, sizeof buf, &n, nullptr) && n)
      all.append(buf, n);
    CloseHandle(h);
    for (size_t s = 0, e; (e = all.find('\n', s)) != std::string::npos; s = e + 1) answers.push_back(all.substr(s, e - s));
  });
  // Only four signals are expected: call gives two, and dtmf 5 and onhook give one each; bogus and
  // ping give none.
  bool got = PumpUntilCount(4);
  // The pump result is checked only after the join, so a failing ASSERT cannot leave the function
  // while the client thread is still joinable.
  client.join();
  ASSERT_TRUE(got);
  PumpFor(100);
  std::vector<Sig> expect = {{DN_RING, 0, ""}, {DN_CALLERID, 0, "13800138000"}, {DN_DTMF, 0, "5"}, {DN_ONHOOK, 0, ""}};
  EXPECT_EQ(Signals(), expect);
  for (const auto& r : g_received) EXPECT_EQ(r.thread, GetCurrentThreadId()) << "never on the pipe thread";
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], "OK");
  EXPECT_EQ(answers[1].rfind("ERR unknown command", 0), 0u) << answers[1];
  EXPECT_EQ(answers[2], "OK");  // ping
  EXPECT_EQ(answers[3], "OK");
  EXPECT_EQ(answers[4], "OK");
}

// Runs qlinkctl.exe beside the test, pumping messages while it runs.
DWORD RunQlinkctl(const std::wstring& args) {
  // The exe path is quoted in case the folder contains spaces.
  std::wstring cmd = L"\"" + ExeDir() + L"qlinkctl.exe\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Returns 1000 when the process cannot start. It returns 1001 when the process is still running
  // after 30 s, in which case it is terminated.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1000;
  CloseHandle(pi.hThread);
  // Pumps instead of blocking, so the signals qlinkctl sends are delivered to OnSignal during the
  // run.
  PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
  DWORD code = 1001;
  if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 1002);
  CloseHandle(pi.hProcess);
  return code;
}

TEST_F(QlinkUsb, QlinkctlDrivesTheBoxFromAnotherProcess) {
  OpenQuiet();
  const std::string name = PipeName();
  // Widening char by char is enough, because PipeName holds only ASCII letters, digits and '-'.
  std::wstring pipe = L"--pipe " + std::wstring(name.begin(), name.end());
  // The commands are separated by ';' and run in order, so the caller number comes before the ring
  // here.
  EXPECT_EQ(RunQlinkctl(pipe + L" cid 075512345678; ring; wait 50; offhook; dtmf 9"), 0u);
  ASSERT_TRUE(PumpUntilCount(4));
  PumpFor(100);
  std::vector<Sig> expect = {{DN_CALLERID, 0, "075512345678"}, {DN_RING, 0, ""}, {DN_OFFHOOK, 0, ""}, {DN_DTMF, 0, "9"}};
  EXPECT_EQ(Signals(), expect);
  for (const auto& r : g_received) EXPECT_EQ(r.thread, GetCurrentThreadId());

  // Exit code 1 for a refused command, 2 when no box answers on the pipe, and 3 for an empty
  // command line.
  EXPECT_EQ(RunQlinkctl(pipe + L" ring; hop"), 1u) << "a refused command";
  EXPECT_EQ(RunQlinkctl(L"--pipe QlinkUsbNobodyHere ring"), 2u) << "no box open";
  EXPECT_EQ(RunQlinkctl(L""), 3u) << "usage";
}

TEST_F(QlinkUsb, OpenFailures) {
  struct Case {
    const char* configure;
    const char* env;
    int16_t status;
  } cases[] = {
      {"open=fail", nullptr, -1},
      {"open=-7", nullptr, -7},
      {"", "open=fail", -1},
      {"open=ok", "open=fail", 0},  // the in-process setting wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.configure) + " / " + (c.env ? c.env : ""));
    g_received.clear();
    // A null value deletes the variable, so the cases without one run with no environment
    // settings.
    SetEnvironmentVariableA("QLINKUSB_SIM", c.env);
    ASSERT_EQ(Configure(c.configure), QS_OK);
    EXPECT_EQ(drv->DevOpen(&OnSignal), c.status);
    // After a failed open the box behaves as closed: injecting is refused and nothing is called
    // back.
    if (c.status < 0) {
      EXPECT_EQ(drv->Inject(DN_RING, 0, ""), QS_NOT_OPEN);
      PumpFor(200);
      EXPECT_TRUE(g_received.empty());
    }
    drv->DevClose();
  }
  EXPECT_EQ(drv->DevOpen(nullptr), QS_BAD_ARG);
}

TEST_F(QlinkUsb, DeviceInformationAndChannels) {
  struct Case {
    const char* settings;
    uint16_t channels;
  } cases[] = {{"", 1}, {"channels=0", 0}, {"channels=3", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ASSERT_EQ(Configure(c.settings), QS_OK);
    ASSERT_EQ(drv->DevOpen(&OnSignal), QS_OK);
    unsigned char info[32];
    // The 0xCC fill shows whether GetDevInfo writes past sizeof(DevInfo).
    std::memset(info, 0xCC, sizeof info);
    EXPECT_EQ(drv->GetDevInfo(info), QS_OK);
    uint16_t count;
    // The channel count is read as the 16-bit value at byte 8, copied with memcpy to avoid an
    // unaligned read.
    std::memcpy(&count, info + 8, 2);
    EXPECT_EQ(count, c.channels);
    for (size_t i = sizeof(DevInfo); i < sizeof info; ++i) EXPECT_EQ(info[i], 0xCC) << "byte " << i << " overwritten";
    // Channel 0 exists only when there is at least one channel, and its ID is expected to be 1. An
    // index equal to the count is out of range.
    EXPECT_EQ(drv->GetChannel(0), c.channels ? 1 : QS_BAD_ARG);
    EXPECT_EQ(drv->GetChannel(c.channels), QS_BAD_ARG);
    // For larger counts, the last index maps to ChannelId of that index.
    if (c.channels > 1) { EXPECT_EQ(drv->GetChannel(c.channels - 1), int32_t(ChannelId(c.channels - 1))); }
    EXPECT_EQ(drv->Show(1), QS_OK);
    drv->DevClose();
  }
  EXPECT_EQ(drv->GetDevInfo(nullptr), QS_BAD_ARG);
}

TEST_F(QlinkUsb, BadSettingsAreRefusedOrReported) {
  ASSERT_EQ(Configure("channels=4"), QS_OK);
  EXPECT_EQ(Configure("channels=5;open=maybe"), QS_BAD_ARG);
  SetEnvironmentVariableA("QLINKUSB_SIM", "ready=soon");
  // The environment is read at open. A bad value does not fail the open; it is reported later as a
  // status callback.
  ASSERT_EQ(drv->DevOpen(&OnSignal), QS_OK) << "a bad environment setting does not stop the box";
  unsigned char info[16] = {};
  drv->GetDevInfo(info);
  EXPECT_EQ(info[8], 4) << "the refused QS_Configure text changed nothing";
  // The fault arrives as a callback, so the test pumps until a DS_ERROR status is among the
  // callbacks.
  ASSERT_TRUE(PumpUntil([] {
    for (const auto& r : g_received)
      if (r.event == DN_STATUS && r.param == DS_ERROR) return true;
    return false;
  }, 3000));
  // The error is expected as the first callback.
  const auto& r = g_received[0];
  EXPECT_EQ(r.text.rfind(Ansi("模拟设置有误: QLINKUSB_SIM"), 0), 0u) << r.text;
  // The text names the variable and quotes the refused item.
  EXPECT_NE(r.text.find("ready=soon"), std::string::npos) << r.text;
}

// QlinkUsbSim.ini beside a copy of the driver; the environment and
// QS_Configure go over it.
TEST(QlinkUsbIni, FileBesideTheDriverThenEnvironmentThenConfigure) {
  // The copy must be the only QlinkUsb.dll in the process, so the fixture tests must already have
  // released theirs.
  ASSERT_EQ(GetModuleHandleW(L"QlinkUsb.dll"), nullptr) << "earlier tests left the driver loaded";
  std::wstring dir = TempDir(L"ini");
  ASSERT_TRUE(CopyFileW((ExeDir() + L"QlinkUsb.dll").c_str(), (dir + L"QlinkUsb.dll").c_str(), FALSE));
  HANDLE f = CreateFileW((dir + L"QlinkUsbSim.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The file sets six channels and no pipe, and makes the box report ready inside VD_DevOpen.
  const char ini[] = "[QlinkUsbSim]\r\n; the box of the test\r\nchannels=6\r\nready=inside;pipe=off\r\n";
  DWORD n;
  WriteFile(f, ini, sizeof ini - 1, &n, nullptr);
  CloseHandle(f);

  struct Case {
    const char* env;
    const char* configure;
    uint16_t channels;
  } cases[] = {{nullptr, nullptr, 6}, {"channels=7", nullptr, 7}, {"channels=7", "channels=8", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "no environment");
    g_received.clear();
    SetEnvironmentVariableA("QLINKUSB_SIM", c.env);
    {
      // A fresh load per case, so no QS_Configure value carries over from the case before.
      Driver d(dir + L"QlinkUsb.dll");
      ASSERT_TRUE(d.complete());
      if (c.configure) { ASSERT_EQ(d.Configure(c.configure), QS_OK); }
      ASSERT_EQ(d.DevOpen(&OnSignal), QS_OK);
      // Only the file asks for ready=inside, so one callback before DevOpen returns shows that the
      // file was read.
      EXPECT_EQ(g_received.size(), 1u) << "ready=inside from the file";
      unsigned char info[16] = {};
      EXPECT_EQ(d.GetDevInfo(info), QS_OK);
      EXPECT_EQ(info[8], c.channels);
    }
  }
  SetEnvironmentVariableA("QLINKUSB_SIM", nullptr);
  DeleteFileW((dir + L"QlinkUsbSim.ini").c_str());
  DeleteFileW((dir + L"QlinkUsb.dll").c_str());
}

// The result of ReadWav: either ok, or the first failed check, named in `why`.
struct WavFacts {
  bool ok = false;
  std::string why;
  uint32_t dataBytes = 0;
};

// Reads a recording back and checks it is a consistent 8 kHz 16-bit mono
// PCM file.
WavFacts ReadWav(const std::wstring& path) {
  WavFacts w;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  // The comma expressions set the reason and return the partly filled result in one statement.
  if (f == INVALID_HANDLE_VALUE) return w.why = "cannot open", w;
  std::vector<unsigned char> b(GetFileSize(f, nullptr));
  DWORD n = 0;
  if (!b.empty()) ReadFile(f, b.data(), DWORD(b.size()), &n, nullptr);
  CloseHandle(f);
  if (b.size() < 44) return w.why = "shorter than a header", w;
  // Windows runs little-endian, so a memcpy in host order reads the file's little-endian fields.
  auto u32 = [&](size_t o) { uint32_t v; std::memcpy(&v, &b[o], 4); return v; };
  auto u16 = [&](size_t o) { uint16_t v; std::memcpy(&v, &b[o], 2); return v; };
  if (std::memcmp(&b[0], "RIFF", 4) || std::memcmp(&b[8], "WAVEfmt ", 8) || std::memcmp(&b[36], "data", 4))
    return w.why = "chunk ids", w;
  // Both size fields must agree with the real file length, so a header that was never updated
  // after writing shows here.
  if (u32(4) != b.size() - 8) return w.why = "RIFF size " + std::to_string(u32(4)) + " for file " + std::to_string(b.size()), w;
  // Expects mono PCM at 8000 Hz, 16000 bytes a second, 2-byte blocks and 16 bits.
  if (u32(16) != 16 || u16(20) != 1 || u16(22) != 1 || u32(24) != 8000 || u32(28) != 16000 || u16(32) != 2 ||
      u16(34) != 16)
    return w.why = "format fields", w;
  w.dataBytes = u32(40);
  if (w.dataBytes != b.size() - 44) return w.why = "data size " + std::to_string(w.dataBytes) + " for file " + std::to_string(b.size()), w;
  w.ok = true;
  return w;
}

// Returns 0 when the file is missing, which is smaller than any header.
ULONGLONG FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  return (ULONGLONG(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

TEST_F(QlinkUsb, RecordsAWavFileForTheLengthOfTheRecording) {
  OpenQuiet();
  // A Chinese folder: the path arrives in the ANSI code page.
  std::wstring dir = TempDir(L"录音");
  std::wstring path = dir + L"8001_140506140509_1.wav";
  DeleteFileW(path.c_str());
  const uint32_t ch = ChannelId(0);

  // Two time windows bound the data size. The inner one starts after RecordFile returns and ends
  // before StopRecord; the outer one covers both calls.
  DWORD outerStart = GetTickCount();
  ASSERT_EQ(drv->RecordFile(ch, ToAnsi(path).c_str()), QS_OK);
  DWORD innerStart = GetTickCount();
  EXPECT_EQ(drv->IsRecording(ch), 1);
  // A second start on a busy channel is refused and must not disturb the running recording.
  EXPECT_EQ(drv->RecordFile(ch, ToAnsi(path).c_str()), QS_BUSY);
  PumpFor(800);
  // More than 300 ms of audio, at 16 bytes per millisecond, must already be on disk before
  // StopRecord.
  EXPECT_GT(FileSize(path), 44u + 16u * 300u) << "audio is written while the recording runs";
  DWORD innerMs = GetTickCount() - innerStart;
  ASSERT_EQ(drv->StopRecord(ch), QS_OK);
  DWORD outerMs = GetTickCount() - outerStart;
  EXPECT_EQ(drv->IsRecording(ch), 0);
  EXPECT_EQ(drv->StopRecord(ch), QS_BAD_ARG) << "nothing left to stop";

  WavFacts w = ReadWav(path);
  ASSERT_TRUE(w.ok) << w.why;
  // 16 bytes a millisecond; GetTickCount may be 16 ms coarse.
  EXPECT_GE(w.dataBytes, 16u * (innerMs > 20 ? innerMs - 20 : 0));
  EXPECT_LE(w.dataBytes, 16u * (outerMs + 20));

  char last[MAX_PATH * 2];
  // Returns the length of the path in bytes and copies the ANSI path into the buffer.
  EXPECT_EQ(drv->LastRecordPath(last, sizeof last), int32_t(ToAnsi(path).size()));
  EXPECT_EQ(std::string(last), ToAnsi(path));

  // The same name again (two calls in the same second) is overwritten.
  ASSERT_EQ(drv->RecordFile(ch, ToAnsi(path).c_str()), QS_OK);
  ASSERT_EQ(drv->StopRecord(ch), QS_OK);
  w = ReadWav(path);
  EXPECT_TRUE(w.ok) << w.why;
  // An immediate stop records far less than 500 ms, so a small data size shows that the old
  // content was replaced rather than appended to.
  EXPECT_LT(w.dataBytes, 16u * 500u);
}

TEST_F(QlinkUsb, CloseFinishesARunningRecording) {
  OpenQuiet();
  std::wstring path = TempDir(L"close") + L"running.wav";
  // No StopRecord here: DevClose alone must finish the file so that ReadWav's size checks pass.
  ASSERT_EQ(drv->RecordFile(ChannelId(0), ToAnsi(path).c_str()), QS_OK);
  PumpFor(300);
  ASSERT_EQ(drv->DevClose(), QS_OK);
  WavFacts w = ReadWav(path);
  ASSERT_TRUE(w.ok) << w.why;
  // Pumping for 300 ms gives about 4800 bytes; the bound of 3200 leaves room for coarse timing.
  EXPECT_GT(w.dataBytes, 16u * 200u);
}

TEST_F(QlinkUsb, RecordingFailures) {
  std::wstring dir = TempDir(L"fail");
  EXPECT_EQ(drv->RecordFile(ChannelId(0), ToAnsi(dir + L"closed.wav").c_str()), QS_NOT_OPEN);
  OpenQuiet();
  struct Case {
    const char* what;
    uint32_t channel;
    std::string path;
    bool nullPath;
  } cases[] = {
      {"missing folder", ChannelId(0), ToAnsi(dir + L"NoSuchDay\\a.wav"), false},
      {"path is a folder", ChannelId(0), ToAnsi(dir.substr(0, dir.size() - 1)), false},
      {"empty path", ChannelId(0), "", false},
      {"null path", ChannelId(0), "", true},
      {"second channel of one", ChannelId(1), ToAnsi(dir + L"b.wav"), false},
      {"words swapped", 0x00010000u, ToAnsi(dir + L"c.wav"), false},
  };
  // Every case must fail and leave the channel idle. A box with one channel rejects ChannelId(1),
  // and also the channel value with its 16-bit halves swapped.
  for (const auto& c : cases) {
    EXPECT_NE(drv->RecordFile(c.channel, c.nullPath ? nullptr : c.path.c_str()), QS_OK) << c.what;
    EXPECT_EQ(drv->IsRecording(c.channel), 0) << c.what;
  }
  // A refused second channel must not create its file either.
  EXPECT_EQ(GetFileAttributesW((dir + L"b.wav").c_str()), INVALID_FILE_ATTRIBUTES);

  // record=fail takes effect on the device that is already open, so the next RecordFile gets
  // QS_FAILED.
  ASSERT_EQ(Configure("ready=never;record=fail"), QS_OK);  // takes effect on the open device
  EXPECT_EQ(drv->RecordFile(ChannelId(0), ToAnsi(dir + L"d.wav").c_str()), QS_FAILED);
  ASSERT_EQ(Configure("ready=never"), QS_OK);

  // A read-only file in the way.
  std::wstring ro = dir + L"readonly.wav";
  // Clears a read-only attribute left by an earlier run, so CREATE_ALWAYS can replace the file.
  SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE f = CreateFileW(ro.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  // Checks whether the system honours the read-only attribute before the test relies on it.
  HANDLE probe = CreateFileW(ro.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets a read-only file be opened for writing (Wine run as root); "
                    "on Windows VD_RecordFile fails there like any other unwritable path";
  }
  EXPECT_NE(drv->RecordFile(ChannelId(0), ToAnsi(ro).c_str()), QS_OK);
  // Clears the attribute again, so the file can be removed or recreated later.
  SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
