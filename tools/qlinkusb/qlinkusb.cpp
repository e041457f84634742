// The simulated phone box driver. It stands in for the vendor's QlinkUsb.dll
// on machines without the box: the same entry points, callback and
// notifications, with line signals injected by tests (QS_* exports) or by
// other programs through a named pipe, and recordings written as real WAV
// files.
//
// Why a window: the real driver calls back on the thread that opened it,
// and the control relies on that to take no lock. Every signal, whatever
// thread produced it, is queued here and a message is posted to a hidden
// message-only window made on the opening thread; its window procedure
// makes the callback. So callbacks happen only while that thread pumps
// messages, in the order the signals were queued.
#include <windows.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/win/encoding.h"
#include "tools/qlinkusb/core/sim_command.h"
#include "tools/qlinkusb/core/sim_settings.h"
#include "tools/qlinkusb/pipe_server.h"
#include "tools/qlinkusb/qlinkusb.h"
#include "tools/qlinkusb/wav_file.h"

using namespace qlinkusb;
using qlinksim::Settings;
using qlinksim::Signal;

namespace {

constexpr UINT WM_QS_WAKE = WM_APP + 1;   // one queued signal is due
constexpr UINT WM_QS_CLOSE = WM_APP + 2;  // VD_DevClose from another thread
constexpr UINT_PTR kReadyTimer = 1;
constexpr UINT_PTR kRecordTimer = 2;
constexpr UINT kRecordTickMs = 200;
const wchar_t kWindowClass[] = L"QlinkUsbSimWindow";

HINSTANCE g_module = nullptr;
bool g_classRegistered = false;

struct Device {
  std::mutex lock;
  // Guarded by lock.
  HWND hwnd = nullptr;  // non-null while open
  DWORD ownerThread = 0;
  DeviceCallback callback = nullptr;
  Settings settings;
  std::deque<Signal> pending;  // texts already in ANSI
  std::map<uint32_t, std::unique_ptr<qlinksim::WavFile>> recordings;
  std::string lastRecordPath;
  std::string configureText;  // from QS_Configure, over file and environment
  // Used only by open and close.
  qlinksim::PipeServer pipe;
};
Device g;

void Debug(const std::string& utf8) {
  OutputDebugStringA(lark::Utf8ToAcp("QlinkUsb: " + utf8 + "\n").c_str());
}

// Queues signals for the window thread. False when the device is closed.
bool Enqueue(std::vector<Signal> signals) {
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.hwnd) return false;
  for (auto& s : signals) {
    g.pending.push_back(std::move(s));
    if (!PostMessageW(g.hwnd, WM_QS_WAKE, 0, 0)) {
      g.pending.pop_back();
      return false;
    }
  }
  return true;
}

// Runs on the window thread, outside the lock: the callback may call back
// into the driver (record, close).
void Deliver(HWND hwnd, const Signal* direct) {
  Signal s;
  DeviceCallback cb;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.hwnd != hwnd || !g.callback) return;
    if (direct) {
      s = *direct;
    } else {
      if (g.pending.empty()) return;
      s = std::move(g.pending.front());
      g.pending.pop_front();
    }
    cb = g.callback;
  }
  cb(kDeviceId, s.event, s.param, s.text.c_str());
}

Signal ReadySignal() {
  return {DN_STATUS, DS_READY, lark::Utf8ToAcp(qlinksim::StatusText(DS_READY))};
}

// Under the lock: ends every recording with correct sizes and forgets the
// device.
void ForgetDeviceLocked() {
  g.recordings.clear();  // each file finishes as it goes
  g.pending.clear();
  g.callback = nullptr;
  g.hwnd = nullptr;
  g.ownerThread = 0;
}

void TearDownOnWindowThread(HWND hwnd) {
  {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.hwnd != hwnd) return;
    ForgetDeviceLocked();
  }
  DestroyWindow(hwnd);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_QS_WAKE:
      Deliver(hwnd, nullptr);
      return 0;
    case WM_QS_CLOSE:
      TearDownOnWindowThread(hwnd);
      return 0;
    case WM_TIMER:
      if (wp == kReadyTimer) {
        KillTimer(hwnd, kReadyTimer);
        Signal ready = ReadySignal();
        Deliver(hwnd, &ready);
      } else if (wp == kRecordTimer) {
        std::lock_guard<std::mutex> hold(g.lock);
        for (auto& r : g.recordings) r.second->Pump();
      }
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

std::wstring ModuleDir() {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH * 2);
  std::wstring p(path, n < MAX_PATH * 2 ? n : 0);
  size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

// False when the file is absent; a file that cannot be read is a fault.
bool ReadSmallFile(const std::wstring& path, std::string& content, std::string& fault) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
      fault = "cannot be read, error " + std::to_string(err);
      return true;
    }
    return false;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(f, &size);
  if (size.QuadPart > 65536) {
    fault = "is larger than 64 KB";
  } else {
    content.resize(size_t(size.QuadPart));
    DWORD got = 0;
    if (!content.empty() && (!ReadFile(f, content.data(), DWORD(content.size()), &got, nullptr) || got != content.size()))
      fault = "cannot be read";
  }
  CloseHandle(f);
  return true;
}

// Defaults, then QlinkUsbSim.ini beside the driver, then QLINKUSB_SIM, then
// QS_Configure. A source with a bad item is skipped whole; its fault is
// returned for reporting.
Settings LoadSettings(std::vector<std::string>& faults) {
  Settings s;
  std::string content, fault, err;
  if (ReadSmallFile(ModuleDir() + L"QlinkUsbSim.ini", content, fault)) {
    if (!fault.empty()) faults.push_back("QlinkUsbSim.ini " + fault);
    else if (!qlinksim::ApplyIniText(content, s, err)) faults.push_back("QlinkUsbSim.ini " + err);
  }
  char env[4096];
  DWORD n = GetEnvironmentVariableA("QLINKUSB_SIM", env, sizeof env);
  if (n >= sizeof env) faults.push_back("QLINKUSB_SIM is too long");
  else if (n > 0 && !qlinksim::ApplySettingsText(lark::AcpToUtf8(std::string(env, n)), s, err))
    faults.push_back("QLINKUSB_SIM " + err);
  std::string configured;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    configured = g.configureText;
  }
  qlinksim::ApplySettingsText(configured, s, err);  // checked by QS_Configure
  return s;
}

bool RegisterWindowClass() {
  if (g_classRegistered) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = g_module;
  wc.lpszClassName = kWindowClass;
  g_classRegistered = RegisterClassExW(&wc) != 0;
  return g_classRegistered;
}

std::vector<Signal> ToAnsi(std::vector<Signal> signals) {
  for (auto& s : signals) s.text = lark::Utf8ToAcp(s.text);
  return signals;
}

// Pipe thread: never touches the caller, only queues.
std::string HandlePipeLine(std::string_view line) {
  qlinksim::Command c = qlinksim::ParseCommand(line);
  switch (c.kind) {
    case qlinksim::Command::Empty:
      return {};
    case qlinksim::Command::Error:
      return "ERR " + c.error;
    case qlinksim::Command::Ping: {
      std::lock_guard<std::mutex> hold(g.lock);
      return g.hwnd ? "OK" : "ERR the device is closed";
    }
    case qlinksim::Command::Signals:
      break;
  }
  return Enqueue(ToAnsi(std::move(c.signals))) ? "OK" : "ERR the device is closed";
}

int16_t Close() {
  g.pipe.Stop();
  HWND hwnd;
  DWORD owner;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    hwnd = g.hwnd;
    owner = g.ownerThread;
  }
  if (!hwnd) return QS_OK;
  if (owner == GetCurrentThreadId()) {
    TearDownOnWindowThread(hwnd);
    return QS_OK;
  }
  // Windows can only be destroyed by their own thread.
  DWORD_PTR result;
  if (!SendMessageTimeoutW(hwnd, WM_QS_CLOSE, 0, 0, SMTO_NORMAL, 3000, &result)) {
    // That thread has ended or does not pump: its window goes with it, but
    // the recordings are finished here.
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.hwnd == hwnd) ForgetDeviceLocked();
  }
  return QS_OK;
}

}  // namespace

extern "C" {

int16_t __stdcall VD_DevOpen(DeviceCallback cb) {
  if (!cb) return QS_BAD_ARG;
  Close();  // a second open starts afresh
  std::vector<std::string> faults;
  Settings s = LoadSettings(faults);
  for (const auto& f : faults) Debug(f);
  if (s.openStatus < 0) return s.openStatus;
  if (!RegisterWindowClass()) return QS_SYSTEM;
  HWND hwnd = CreateWindowExW(0, kWindowClass, L"QlinkUsbSim", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module,
                              nullptr);
  if (!hwnd) return QS_SYSTEM;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    g.hwnd = hwnd;
    g.ownerThread = GetCurrentThreadId();
    g.callback = cb;
    g.settings = s;
  }
  if (!s.pipeName.empty()) {
    std::string err;
    // Not fatal: the box works without remote control. Not reported as a
    // device error either, because two programs with the simulation open
    // (a demo and a test) are normal.
    if (!g.pipe.Start(L"\\\\.\\pipe\\" + lark::Utf8ToWide(s.pipeName), &HandlePipeLine, err))
      Debug("pipe " + s.pipeName + ": " + err);
  }
  // Settings the user got wrong show up as a device error with the reason,
  // where the control's log and notices will show it.
  for (const auto& f : faults) Enqueue({{DN_STATUS, DS_ERROR, lark::Utf8ToAcp("模拟设置有误: " + f)}});
  switch (s.ready) {
    case qlinksim::ReadyMode::Inside: {
      Signal ready = ReadySignal();
      Deliver(hwnd, &ready);
      break;
    }
    case qlinksim::ReadyMode::Async:
      Enqueue({ReadySignal()});
      break;
    case qlinksim::ReadyMode::Late:
      SetTimer(hwnd, kReadyTimer, s.readyDelayMs, nullptr);
      break;
    case qlinksim::ReadyMode::Never:
      break;
  }
  return s.openStatus;
}

int16_t __stdcall VD_DevClose() { return Close(); }

int16_t __stdcall VD_GetDevInfo(void* info) {
  if (!info) return QS_BAD_ARG;
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.hwnd) return QS_NOT_OPEN;
  DevInfo d{};
  d.deviceId = kDeviceId;
  d.firmware = 0x0100;
  d.channels = g.settings.channels;
  std::memcpy(info, &d, sizeof d);
  return QS_OK;
}

int32_t __stdcall VD_GetChannel(int32_t index) {
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.hwnd) return QS_NOT_OPEN;
  if (index < 0 || index >= g.settings.channels) return QS_BAD_ARG;
  return int32_t(ChannelId(uint16_t(index)));
}

int16_t __stdcall VD_RecordFile(uint32_t channel, const char* path) {
  if (!path || !*path) return QS_BAD_ARG;
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.hwnd) return QS_NOT_OPEN;
  if (g.settings.recordStatus != 0) return g.settings.recordStatus;
  if (LOWORD(channel) != kDeviceId || HIWORD(channel) >= g.settings.channels) return QS_BAD_ARG;
  auto& slot = g.recordings[channel];
  if (slot) return QS_BUSY;
  auto file = std::make_unique<qlinksim::WavFile>();
  if (!file->Start(path, g.settings.toneHz)) {
    g.recordings.erase(channel);
    return QS_SYSTEM;
  }
  slot = std::move(file);
  g.lastRecordPath = path;
  // Fails off the window thread; the samples are then written at the stop.
  SetTimer(g.hwnd, kRecordTimer, kRecordTickMs, nullptr);
  return QS_OK;
}

int16_t __stdcall VD_StopRecord(uint32_t channel) {
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.hwnd) return QS_NOT_OPEN;
  auto it = g.recordings.find(channel);
  if (it == g.recordings.end()) return QS_BAD_ARG;
  g.recordings.erase(it);  // finishes the file
  if (g.recordings.empty()) KillTimer(g.hwnd, kRecordTimer);
  return QS_OK;
}

// The box has no window of its own in the simulation.
int16_t __stdcall VD_Show(int32_t) { return QS_OK; }

int32_t __stdcall QS_Inject(int32_t event, int32_t param, const char* text) {
  return Enqueue({{event, param, text ? text : ""}}) ? QS_OK : QS_NOT_OPEN;
}

int32_t __stdcall QS_Command(const char* line) {
  qlinksim::Command c = qlinksim::ParseCommand(lark::AcpToUtf8(line ? line : ""));
  switch (c.kind) {
    case qlinksim::Command::Empty:
      return QS_OK;
    case qlinksim::Command::Error:
      Debug(c.error);
      return QS_BAD_ARG;
    case qlinksim::Command::Ping: {
      std::lock_guard<std::mutex> hold(g.lock);
      return g.hwnd ? QS_OK : QS_NOT_OPEN;
    }
    case qlinksim::Command::Signals:
      break;
  }
  return Enqueue(ToAnsi(std::move(c.signals))) ? QS_OK : QS_NOT_OPEN;
}

int32_t __stdcall QS_Configure(const char* settings) {
  std::string text = lark::AcpToUtf8(settings ? settings : "");
  Settings probe;
  std::string err;
  if (!qlinksim::ApplySettingsText(text, probe, err)) {
    Debug("QS_Configure " + err);
    return QS_BAD_ARG;
  }
  std::lock_guard<std::mutex> hold(g.lock);
  g.configureText = text;
  // Settings read at use (channels, record, tone) take effect at once;
  // the others at the next open.
  if (g.hwnd) qlinksim::ApplySettingsText(text, g.settings, err);
  return QS_OK;
}

int32_t __stdcall QS_GetLastRecordPath(char* buf, int32_t size) {
  std::lock_guard<std::mutex> hold(g.lock);
  int32_t len = int32_t(g.lastRecordPath.size());
  if (buf && size > 0) {
    int32_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buf, g.lastRecordPath.data(), size_t(n));
    buf[n] = '\0';
  }
  return len;
}

int32_t __stdcall QS_IsRecording(uint32_t channel) {
  std::lock_guard<std::mutex> hold(g.lock);
  return g.recordings.count(channel) ? 1 : 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
  } else if (reason == DLL_PROCESS_DETACH && g_classRegistered) {
    // A reloaded copy must register its own window procedure.
    UnregisterClassW(kWindowClass, g_module);
  }
  return TRUE;
}

}  // extern "C"
