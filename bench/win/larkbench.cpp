// larkbench.exe: the figures that only Windows (here Wine) can give.
//
// A small host of ours, built like the integrators' hosts: it embeds the
// real control in place and, beside it, a floor control that raises the
// same OnLDEvent and does nothing else. Both are driven in the same run,
// sample by sample in turn, through the simulated phone box (each through
// its own copy of the driver) and through TestEvent; the sink stamps the
// moment the event arrives. Then the control's creation, the rule file
// through MSXML, the text log, the upload backlog, a recording upload on
// loopback and the desktop program's start.
//
//   larkbench.exe --rows <file> [--quick] [--only a,b] [--cloud-port n]
//
// Each figure is one line of <file>: figure, value, unit, goal, verdict,
// separated by tabs. --quick takes a handful of samples: it proves that
// every step still runs, and its numbers mean nothing.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/core/rulegen.h"
#include "cloud/core/backlog.h"
#include "cloud/win/backlog_file.h"
#include "cloud/win/upload_workers.h"
#include "common/core/txtlog.h"
#include "common/win/encoding.h"
#include "common/win/txtlog_win.h"
#include "control/core/ldevents.h"
#include "dialrules/win/dialrule_xml.h"
#include "tests/wine/host/testhost.h"

namespace fs = std::filesystem;
using namespace testhost;

namespace {

constexpr UINT WM_LOGIN_RESULT = WM_USER + 100;
constexpr DISPID kOnLDEvent = 209;

bool g_quick = false;
int g_cloudPort = 0;  // a reference cloud for the desktop program's login; 0: none

// ---- rows ------------------------------------------------------------------

struct Row {
  std::string figure, value, unit, goal, verdict;
};
std::vector<Row> g_rows;

std::string Fixed(double v, int decimals = 1) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void AddRow(std::string figure, double value, int decimals, std::string unit, std::string goal,
            const char* verdict) {
  // A quick run judges nothing, but a step that could not run is an error
  // in any run.
  const std::string v = verdict;
  g_rows.push_back({std::move(figure), Fixed(value, decimals), std::move(unit), std::move(goal),
                    g_quick && v != "ERROR" ? "quick" : v});
  std::printf("%-70s %12s %s\n", g_rows.back().figure.c_str(), g_rows.back().value.c_str(),
              g_rows.back().unit.c_str());
  std::fflush(stdout);
}
const char* Verdict(bool ok) { return ok ? "pass" : "FAIL"; }
void Info(std::string figure, double value, int decimals, std::string unit) {
  AddRow(std::move(figure), value, decimals, std::move(unit), "-", "info");
}

// ---- time ------------------------------------------------------------------

double TicksPerUs() {
  static const double f = [] {
    LARGE_INTEGER q;
    QueryPerformanceFrequency(&q);
    return double(q.QuadPart) / 1e6;
  }();
  return f;
}
LONGLONG Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}
double Us(LONGLONG from, LONGLONG to) { return double(to - from) / TicksPerUs(); }

struct Stats {
  double median = 0, p99 = 0;
};
Stats StatsOf(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
  return s;
}

// Runs every message that is waiting, paints included, so that each sample
// starts on a quiet thread as a real ring (a second apart) does.
void Settle() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// ---- the sink --------------------------------------------------------------

// Stamps the arrival of OnLDEvent before anything else; other events of the
// control (the standard form events) are taken and ignored.
class StampSink final : public IDispatch {
 public:
  LONGLONG stamp = 0;
  long lastEvent = -1;
  bool got = false;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_IFormLarkdialEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG r = InterlockedDecrement(&refs_);
    if (r == 0) delete this;
    return ULONG(r);
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != kOnLDEvent) return S_OK;
    const LONGLONG t = Now();
    if (!p || p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    stamp = t;
    got = true;
    lastEvent = V_I4(&p->rgvarg[2]);
    return S_OK;
  }

 private:
  LONG refs_ = 1;
};

bool Advise(IUnknown* control, IDispatch* sink) {
  auto cpc = lark::ComPtr<IUnknown>(control).As<IConnectionPointContainer>(IID_IConnectionPointContainer);
  lark::ComPtr<IConnectionPoint> cp;
  if (!cpc || FAILED(cpc->FindConnectionPoint(DIID_IFormLarkdialEvents, cp.Put()))) return false;
  DWORD cookie = 0;
  return SUCCEEDED(cp->Advise(sink, &cookie));
}

// ---- the simulated box -----------------------------------------------------

using DeviceCallback = void(__stdcall*)(int32_t, int32_t, int32_t, const char*);
using DevOpen = int16_t(__stdcall*)(DeviceCallback);
using DevClose = int16_t(__stdcall*)();
using Inject = int32_t(__stdcall*)(int32_t, int32_t, const char*);

Inject InjectOf(HMODULE m) { return m ? reinterpret_cast<Inject>(GetProcAddress(m, "QS_Inject")) : nullptr; }

// ---- the floor control ----------------------------------------------------

// What any control must do at the least: take the box's notification (or
// the host's TestEvent) and raise OnLDEvent with its three arguments, the
// text converted from the ANSI code page. Nothing else.
class FloorControl {
 public:
  explicit FloorControl(IDispatch* sink) : sink_(sink) {}
  ~FloorControl() {
    if (close_) close_();
    if (lib_) FreeLibrary(lib_);
    if (g_floor == this) g_floor = nullptr;
  }

  // Its own copy of the driver, so that the real control keeps its own.
  bool OpenDevice(const std::wstring& driverCopy) {
    lib_ = LoadLibraryW(driverCopy.c_str());
    if (!lib_) return false;
    auto open = reinterpret_cast<DevOpen>(GetProcAddress(lib_, "VD_DevOpen"));
    close_ = reinterpret_cast<DevClose>(GetProcAddress(lib_, "VD_DevClose"));
    inject_ = InjectOf(lib_);
    if (!open || !inject_) return false;
    g_floor = this;
    return open(&Callback) >= 0;
  }
  Inject injector() const { return inject_; }

  HRESULT TestEvent(LONG action, BSTR param) {
    if (action == 3) return Raise(2, ++rings_, param ? param : L"");
    if (action == 6) return Raise(8, 0, param ? param : L"");
    return S_OK;
  }

 private:
  static void __stdcall Callback(int32_t, int32_t event, int32_t param, const char* text) {
    if (g_floor) g_floor->OnDevice(event, param, text ? text : "");
  }
  void OnDevice(int event, int param, const char* text) {
    switch (event) {
      case 0: RaiseAnsi(2, ++rings_, ""); break;
      case 5: RaiseAnsi(8, 0, text); break;
      case 32: RaiseAnsi(1, 100 + param, text); break;
      default: break;
    }
  }
  void RaiseAnsi(int event, int iParam, const char* text) {
    Raise(event, iParam, lark::Utf8ToWide(lark::AcpToUtf8(text)).c_str());
  }
  HRESULT Raise(int event, int iParam, const wchar_t* text) {
    VARIANT args[3];
    VariantInit(&args[2]);
    V_VT(&args[2]) = VT_I4;
    V_I4(&args[2]) = event;
    VariantInit(&args[1]);
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = iParam;
    VariantInit(&args[0]);
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = SysAllocString(text);
    DISPPARAMS dp{args, nullptr, 3, 0};
    HRESULT hr = sink_->Invoke(kOnLDEvent, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr,
                               nullptr);
    VariantClear(&args[0]);
    return hr;
  }

  static FloorControl* g_floor;
  lark::ComPtr<IDispatch> sink_;
  HMODULE lib_ = nullptr;
  DevClose close_ = nullptr;
  Inject inject_ = nullptr;
  int rings_ = 0;
};
FloorControl* FloorControl::g_floor = nullptr;

// ---- files -----------------------------------------------------------------

std::wstring TempDir(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  std::wstring dir = std::wstring(buf) + name + L"\\";
  std::error_code ec;
  fs::remove_all(fs::path(dir), ec);
  fs::create_directories(fs::path(dir), ec);
  return dir;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream f(fs::path(path), std::ios::binary | std::ios::trunc);
  f << bytes;
}

// The settings this run needs, the installation's own put back afterwards.
class IniGuard {
 public:
  IniGuard() : path_(BinDirW() + L"Larkdial.ini") {
    had_ = fs::exists(fs::path(path_));
    if (had_) saved_ = ReadFileBytes(Utf8(path_));
    // No cloud: nothing in the measured paths asks it, and a lookup that
    // slipped in would fail at once instead of waiting.
    WriteBytes(path_, "[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=1\r\nEnableLog=0\r\n");
  }
  ~IniGuard() {
    if (had_) WriteBytes(path_, saved_);
    else DeleteFileW(path_.c_str());
  }

 private:
  std::wstring path_;
  bool had_ = false;
  std::string saved_;
};

// Bytes this process has handed to write calls so far. Under Wine the
// process is a Linux one and /proc counts them; but Wine opens files in
// its server, where /proc/self is the server, so the process names itself
// by its Linux id (asked of the kernel directly). On Windows the I/O
// counters say it.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
unsigned long long BytesWritten() {
  if (UnderWine()) {
    int pid = 0;
    asm volatile("int $0x80" : "=a"(pid) : "a"(20));  // getpid
    std::ifstream io("Z:\\proc\\" + std::to_string(pid) + "\\io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
      if (key == "wchar:") return value;
    return 0;
  }
  IO_COUNTERS c{};
  if (GetProcessIoCounters(GetCurrentProcess(), &c)) return c.WriteTransferCount;
  return 0;
}

// ---- figures -----------------------------------------------------------------

void ControlCreation() {
  // A host has its windows before it creates a control in one of them;
  // the first window of a process is the system's cost, not the control's.
  Container host;
  Settle();
  std::vector<double> later;
  const int rounds = g_quick ? 2 : 11;
  double first = 0, firstRest = 0;
  for (int i = 0; i < rounds; ++i) {
    const LONGLONG t0 = Now();
    auto* c = new Control(false);
    const LONGLONG t1 = Now();
    if (!c->get()) {
      AddRow("Control creation to ready: the control could not be created", 0, 0, "-", "-", "ERROR");
      delete c;
      return;
    }
    if (i == 0) first = Us(t0, t1) / 1000;
    else later.push_back(Us(t0, t1) / 1000);
    // What the control leaves to the host's next message-loop turn.
    const LONGLONG t2 = Now();
    Settle();
    if (i == 0) firstRest = Us(t2, Now()) / 1000;
    delete c;
    Settle();
  }
  AddRow("Control creation to ready, first in the process", first, 1, "ms", "< 50", Verdict(first < 50));
  Info("  creation, then the host's next message-loop turn (first)", firstRest, 1, "ms");
  Info("  control creation to ready, later ones (median)", StatsOf(later).median, 1, "ms");
}

// A control that has started the simulated box, and the floor beside it.
struct EventRig {
  const lark::ComPtr<StampSink> realSink{new StampSink(), false};
  const lark::ComPtr<StampSink> floorSink{new StampSink(), false};
  std::unique_ptr<Control> real;
  std::unique_ptr<Container> container;
  std::unique_ptr<FloorControl> floor;
  Inject realInject = nullptr;

  ~EventRig() {
    floor.reset();
    if (container) container->Unembed();
    real.reset();
    container.reset();
    Settle();
    std::error_code ec;
    if (!copyDir.empty()) fs::remove_all(fs::path(copyDir), ec);
  }
  std::wstring copyDir;

  bool Start() {
    // Each box without its pipe; the ready report inside the open.
    SetEnvironmentVariableW(L"QLINKUSB_SIM", L"pipe=off;ready=inside");
    real = std::make_unique<Control>(false);
    if (!real->get() || !Advise(real->get(), realSink.Get())) return false;
    // As the desktop program embeds it: in place, tray icon hidden.
    container = std::make_unique<Container>();
    RECT pos{0, 0, 215, 114};
    if (FAILED(container->Embed(real->get(), pos))) return false;
    (*real)->SetShowTrayicon(VARIANT_FALSE);
    // The device starts on a login answer with State 1000; the bench hands
    // the control that answer the way its login worker does, so no cloud
    // is needed.
    HWND msgWindow = FindMessageWindow();
    if (!msgWindow || !PostWorkerText(msgWindow, WM_LOGIN_RESULT, 0, "{\"State\":1000,\"GUID\":\"{BENCH}\"}"))
      return false;
    if (!PumpUntil([] { return GetModuleHandleW(L"QlinkUsb.dll") != nullptr; }, 5000)) return false;
    PumpFor(200);
    realInject = InjectOf(GetModuleHandleW(L"QlinkUsb.dll"));

    copyDir = TempDir(L"larkbench_floor");
    const std::wstring copy = copyDir + L"QlinkUsbFloor.dll";
    if (!CopyFileW((BinDirW() + L"QlinkUsb.dll").c_str(), copy.c_str(), FALSE)) return false;
    floor = std::make_unique<FloorControl>(floorSink.Get());
    if (!floor->OpenDevice(copy)) return false;
    PumpFor(100);
    return realInject != nullptr;
  }
};

// One sample: the time from the trigger to the event's arrival at the sink.
double Sample(StampSink& sink, const std::function<void()>& trigger, long wantEvent, int& wrong) {
  sink.got = false;
  const LONGLONG t0 = Now();
  trigger();
  const DWORD start = GetTickCount();
  while (!sink.got) {
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    if (GetTickCount() - start > 2000) {
      ++wrong;
      Settle();
      return -1;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  const double us = Us(t0, sink.stamp);
  if (sink.lastEvent != wantEvent) ++wrong;
  Settle();
  return us;
}

struct PathResult {
  Stats real, floor;
  int wrong = 0;
};

// Real and floor in turn, the order swapped every sample.
PathResult Measure(EventRig& rig, int samples, bool viaBox) {
  std::vector<double> real, floor;
  PathResult r;
  const lark::UniqueBstr emptyText("");
  BSTR empty = emptyText.get();
  auto realTrigger = [&] {
    if (viaBox) rig.realInject(0, 0, "");
    else (*rig.real)->TestEvent(lark::call::test::kRing, empty);
  };
  auto floorTrigger = [&] {
    if (viaBox) rig.floor->injector()(0, 0, "");
    else rig.floor->TestEvent(lark::call::test::kRing, empty);
  };
  for (int i = 0; i < samples; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool realNow = (k == 0) == (i % 2 == 0);
      const double us = realNow ? Sample(*rig.realSink.Get(), realTrigger, 2, r.wrong)
                                : Sample(*rig.floorSink.Get(), floorTrigger, 2, r.wrong);
      if (us >= 0) (realNow ? real : floor).push_back(us);
    }
  }
  r.real = StatsOf(real);
  r.floor = StatsOf(floor);
  return r;
}

void EventPath() {
  EventRig rig;
  if (!rig.Start()) {
    std::fprintf(stderr, "the event rig could not be set up\n");
    AddRow("Box signal to host event", 0, 0, "-", "-", "ERROR");
    return;
  }
  const int samples = g_quick ? 5 : 1500;
  // Warm both paths first (first ring shows the alert window).
  Measure(rig, g_quick ? 2 : 50, true);
  Measure(rig, g_quick ? 2 : 50, false);

  const PathResult box = Measure(rig, samples, true);
  const PathResult test = Measure(rig, samples, false);
  (*rig.real)->SetRingAlert([] {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = VARIANT_FALSE;
    return v;
  }());
  Settle();
  const PathResult boxOff = Measure(rig, samples / 3 + 1, true);
  const PathResult testOff = Measure(rig, samples / 3 + 1, false);

  const double ratio = box.floor.median > 0 ? box.real.median / box.floor.median : 0;
  AddRow("Box signal to host event, median, ratio to the floor control", ratio, 2, "x floor", "<= 1.2",
         Verdict(ratio > 0 && ratio <= 1.2));
  Info("  box signal, real control median", box.real.median, 1, "us");
  Info("  box signal, floor control median", box.floor.median, 1, "us");
  AddRow("Box signal to host event, p99", box.real.p99, 1, "us", "< 1000", Verdict(box.real.p99 < 1000));
  Info("  box signal, floor control p99", box.floor.p99, 1, "us");
  AddRow("TestEvent to host event, median", test.real.median, 1, "us", "< 20", Verdict(test.real.median < 20));
  Info("  TestEvent, floor control median", test.floor.median, 1, "us");
  Info("  TestEvent, real control p99", test.real.p99, 1, "us");
  // The alert window's share of the path: what switching it off saves.
  const double windowShare = test.real.median - testOff.real.median;
  AddRow("Alert window work before the host hears (TestEvent, on minus off)", windowShare, 1, "us", "< 5",
         Verdict(windowShare < 5));
  Info("  box signal, alert off, real control median", boxOff.real.median, 1, "us");
  Info("  box signal, alert off, floor control median", boxOff.floor.median, 1, "us");
  Info("  TestEvent, alert off, real control median", testOff.real.median, 1, "us");
  const int wrong = box.wrong + test.wrong + boxOff.wrong + testOff.wrong;
  if (wrong) AddRow("Samples lost or with another event", wrong, 0, "samples", "0", "ERROR");
}

// The text log's own cost per line, on this system's file calls.
void TextLog() {
  const std::wstring dir = TempDir(L"larkbench_log");
  lark::WinClock clock;
  std::vector<double> us;
  {
    lark::TTxtLog log(Utf8(dir), clock);
    log.LogName = "Larkdial";
    log.LogDir = "LarkdialLog";
    const std::string line = "FireEvt 2 3 13912345678 and some more words of a usual log line";
    const int lines = g_quick ? 10 : 2000;
    for (int i = 0; i < lines; ++i) {
      const LONGLONG t0 = Now();
      log.WriteLine(line);
      us.push_back(Us(t0, Now()));
    }
  }
  const Stats s = StatsOf(us);
  Info("Text log line under Wine, median", s.median, 1, "us");
  Info("Text log line under Wine, p99", s.p99, 1, "us");
  std::error_code ec;
  fs::remove_all(fs::path(dir), ec);
}

void RuleLoading() {
  const std::wstring dir = TempDir(L"larkbench_rules");
  const std::wstring file = dir + L"DialRule.xml";
  WriteBytes(file, lark::bench::BenchRuleXml());
  std::vector<double> later;
  double first = 0;
  size_t areas = 0;
  const int rounds = g_quick ? 2 : 6;
  for (int i = 0; i < rounds; ++i) {
    lark::dial::TTelRule rules;
    const LONGLONG t0 = Now();
    try {
      lark::dial::LoadDialRuleFile(Utf8(file), rules);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rule file: %s\n", e.what());
      AddRow("Dial rule file loaded (MSXML): the file could not be read", 0, 0, "-", "-", "ERROR");
      return;
    }
    const double ms = Us(t0, Now()) / 1000;
    areas = rules.AreaCodes.size();
    if (i == 0) first = ms;
    else later.push_back(ms);
  }
  AddRow("Dial rule file of " + std::to_string(areas) + " area codes loaded (MSXML), first", first, 1, "ms",
         "< 200", Verdict(first < 200));
  Info("  dial rule file loaded again (median)", StatsOf(later).median, 1, "ms");
  std::error_code ec;
  fs::remove_all(fs::path(dir), ec);
}

// ---- upload backlog ----------------------------------------------------------

lark::call::TTalkInfo TalkInfo(int n) {
  lark::call::TTalkInfo t;
  t.UserID = 1000001;
  t.CallerID = "139" + std::to_string(10000000 + n);
  t.TalkType = 1;
  t.tmStart = {2026, 12, 13, 9, 30, 15, 0};
  t.tmEnd = {2026, 12, 13, 9, 31, 15, 0};
  char guid[64];
  std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012d}", unsigned(n), n);
  t.guidVocID = guid;
  t.CompanyName = "深圳某某科技有限公司";
  t.ClientName = "张先生";
  t.Province = "广东";
  t.City = "深圳";
  return t;
}

class QuietLog final : public lark::cloud::IUploadLog {
 public:
  void Post(const std::string&) override {}
  void PostDetail(const std::string&) override {}
  void Write(const std::string&) override {}
};

struct BacklogFigure {
  double bytesPerChange = 0;
  double worstWaitUs = 0;
  unsigned long long fileBytes = 0;
};

// A backlog of `entries` unsent call logs (the cloud unreachable), then a
// few more added from this thread: what each addition writes, and how long
// the adding thread is held.
BacklogFigure Backlog(int entries) {
  const std::wstring dir = TempDir(L"larkbench_backlog");
  std::vector<lark::call::TTalkInfo> items;
  items.reserve(size_t(entries));
  for (int i = 0; i < entries; ++i) items.push_back(TalkInfo(i));
  WriteBytes(dir + L"LDCallLogs.xml", lark::cloud::WriteCallLogBacklog(items, lark::cloud::RegionalDateText));
  BacklogFigure f;
  QuietLog quiet;
  {
    lark::cloud::TTrdUploadTalkLog worker("127.0.0.1", 1, [] { return std::string("{BENCH}"); }, Utf8(dir),
                                          &quiet);
    for (int i = 0; i < 1000 && !worker.BacklogLoaded(); ++i) Sleep(10);
    Sleep(300);  // the first save after loading
    const int adds = g_quick ? 2 : 10;
    const unsigned long long before = BytesWritten();
    for (int i = 0; i < adds; ++i) {
      const LONGLONG t0 = Now();
      worker.AddTalkLog(TalkInfo(entries + i));
      f.worstWaitUs = std::max(f.worstWaitUs, Us(t0, Now()));
    }
    Sleep(300);  // whatever the worker writes for them on its own thread
    f.bytesPerChange = double(BytesWritten() - before) / adds;
    // While the queue runs its changes go to the journal; the XML backlog
    // is written only at a clean end.
    std::error_code ec;
    f.fileBytes = fs::file_size(fs::path(dir + L"LDCallLogs.journal"), ec);
    if (ec) f.fileBytes = 0;
  }
  std::error_code ec;
  fs::remove_all(fs::path(dir), ec);
  return f;
}

void UploadBacklog() {
  const int big = g_quick ? 200 : 10000;
  const BacklogFigure small = Backlog(100), large = Backlog(big);
  const double ratio = small.bytesPerChange > 0 ? large.bytesPerChange / small.bytesPerChange : 0;
  AddRow("Backlog: bytes written per change, " + std::to_string(big) + " entries vs 100", ratio, 1, "x",
         "<= 1.5", Verdict(ratio > 0 && ratio <= 1.5));
  Info("  bytes written per change at 100 entries", small.bytesPerChange, 0, "bytes");
  Info("  bytes written per change at " + std::to_string(big) + " entries", large.bytesPerChange, 0, "bytes");
  Info("  journal at " + std::to_string(big) + " entries", double(large.fileBytes), 0, "bytes");
  AddRow("Backlog: enqueueing thread held, worst, " + std::to_string(big) + " entries", large.worstWaitUs / 1000, 2,
         "ms", "< 1", Verdict(large.worstWaitUs < 1000));
}

// ---- recording upload --------------------------------------------------------

// A loopback server that takes one request of any size and answers 200.
class DrainServer {
 public:
  DrainServer() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listener_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~DrainServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  unsigned long long received() const { return received_; }

 private:
  void Serve() {
    for (;;) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::string head;
      std::vector<char> buf(1 << 16);
      unsigned long long need = ~0ull, got = 0;
      for (;;) {
        int n = recv(c, buf.data(), int(buf.size()), 0);
        if (n <= 0) break;
        got += unsigned(n);
        if (need == ~0ull) {
          head.append(buf.data(), size_t(n));
          const size_t end = head.find("\r\n\r\n");
          if (end != std::string::npos) {
            std::string lower = head.substr(0, end);
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            const size_t cl = lower.find("content-length:");
            need = end + 4 + (cl == std::string::npos ? 0 : std::strtoull(lower.c_str() + cl + 15, nullptr, 10));
          }
        }
        if (got >= need) break;
      }
      received_ = got;
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
      send(c, answer, int(sizeof answer - 1), 0);
      shutdown(c, SD_SEND);
      closesocket(c);
    }
  }
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  unsigned long long received_ = 0;
};

void RecordingUpload() {
  const std::wstring dir = TempDir(L"larkbench_upload");
  const size_t size = g_quick ? (1u << 20) : (20u << 20);
  const std::wstring wav = dir + L"bench.wav";
  {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7);
    WriteBytes(wav, bytes);
  }
  DrainServer server;
  QuietLog quiet;
  double seconds = 0;
  {
    lark::cloud::TTrdUploadVocFile worker("127.0.0.1", server.port(), Utf8(dir), &quiet);
    for (int i = 0; i < 1000 && !worker.BacklogLoaded(); ++i) Sleep(5);
    const LONGLONG t0 = Now();
    worker.AddVocFile(1000001, "{BENCH-UPLOAD}", Utf8(wav));
    while (worker.Pending() > 0 && Us(t0, Now()) < 120e6) Sleep(1);
    seconds = Us(t0, Now()) / 1e6;
  }
  const double mbps = seconds > 0 && server.received() >= size ? double(size) / (1 << 20) / seconds : 0;
  AddRow("Recording upload on loopback, " + std::to_string(size >> 20) + " MB file", mbps, 1, "MB/s", ">= 50",
         Verdict(mbps >= 50));
  std::error_code ec;
  fs::remove_all(fs::path(dir), ec);
}

// ---- desktop program ---------------------------------------------------------

// A shown top-level window of that process and class.
struct FindShown {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};
BOOL CALLBACK FindShownWindow(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<FindShown*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  if (pid == f->pid && lstrcmpW(cls, f->cls) == 0 && IsWindowVisible(h)) {
    f->found = h;
    return FALSE;
  }
  return TRUE;
}
HWND WaitForShown(DWORD pid, const wchar_t* cls, LONGLONG since, double timeoutUs) {
  FindShown f{pid, cls, nullptr};
  while (!f.found && Us(since, Now()) < timeoutUs) {
    EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&f));
    if (!f.found) Sleep(1);
  }
  return f.found;
}

// The login window's password field and login button, found as an agent's
// screen reader would: by style and caption.
struct LoginControls {
  HWND password = nullptr, button = nullptr;
};
BOOL CALLBACK FindLoginControl(HWND h, LPARAM lp) {
  auto* c = reinterpret_cast<LoginControls*>(lp);
  wchar_t cls[32] = {}, text[32] = {};
  GetClassNameW(h, cls, 32);
  GetWindowTextW(h, text, 32);
  if (lstrcmpiW(cls, L"Edit") == 0 && (GetWindowLongW(h, GWL_STYLE) & ES_PASSWORD)) c->password = h;
  if (lstrcmpiW(cls, L"Button") == 0 && wcschr(text, L'\u767B')) c->button = h;  // 登
  return TRUE;
}

// The Linux process that runs a Windows program under Wine, found by the
// program's path on its command line; 0 when none (or not under Wine).
int UnixPidOf(const std::wstring& exe) {
  if (!UnderWine()) return 0;
  std::string want = Utf8(exe);
  std::transform(want.begin(), want.end(), want.begin(), ::tolower);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(L"Z:\\proc\\*", &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int found = 0;
  do {
    const std::wstring name = fd.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    std::string cmd = ReadFileBytes("Z:\\proc\\" + Utf8(name) + "\\cmdline");
    std::transform(cmd.begin(), cmd.end(), cmd.begin(), ::tolower);
    if (cmd.find(want) != std::string::npos) found = std::max(found, std::stoi(Utf8(name)));
  } while (!found && FindNextFileW(h, &fd));
  FindClose(h);
  return found;
}

// Memory that belongs to that process alone, as Linux counts it.
double AnonymousMegabytes(int unixPid) {
  std::ifstream status("Z:\\proc\\" + std::to_string(unixPid) + "\\status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::strtod(line.c_str() + 8, nullptr) / 1024;
  return 0;
}

void DesktopStart() {
  // The installation's settings for the desktop program: the reference
  // cloud when the runner started one, the last account filled in.
  const std::wstring ini = BinDirW() + L"Larkdial.ini";
  WriteBytes(ini, "[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(g_cloudPort ? g_cloudPort : 1) +
                      "\r\nEnableLog=0\r\n[Pellmark]\r\nCompany=10000\r\nUser=1001\r\n");
  const std::wstring exe = BinDirW() + L"Pellmark.exe";
  std::wstring cmd = L"\"" + exe + L"\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  const LONGLONG t0 = Now();
  if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, BinDirW().c_str(), &si, &pi)) {
    AddRow("Desktop cold start to the login window", 0, 0, "s", "< 1.5", "ERROR");
    return;
  }
  const HWND login = WaitForShown(pi.dwProcessId, L"LarkdialLogin", t0, 20e6);
  const double seconds = Us(t0, Now()) / 1e6;
  Sleep(g_quick ? 200 : 1000);  // settled at the login window
  PROCESS_MEMORY_COUNTERS_EX mem{};
  mem.cb = sizeof mem;
  GetProcessMemoryInfo(pi.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem);
  const int unixPid = UnixPidOf(exe);
  const double atLogin = unixPid ? AnonymousMegabytes(unixPid) : 0;

  // Signed in: the main window with the control embedded and logged in.
  double afterLogin = 0;
  bool signedIn = false;
  if (login && g_cloudPort) {
    LoginControls c;
    EnumChildWindows(login, FindLoginControl, reinterpret_cast<LPARAM>(&c));
    if (c.password && c.button) {
      SendMessageW(c.password, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"123456"));
      PostMessageW(c.button, BM_CLICK, 0, 0);
      signedIn = WaitForShown(pi.dwProcessId, L"LarkdialContainer", Now(), 20e6) != nullptr;
      Sleep(g_quick ? 500 : 3000);  // the control's own login and device start
      if (signedIn && unixPid) afterLogin = AnonymousMegabytes(unixPid);
    }
  }
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  AddRow("Desktop cold start to the login window shown", login ? seconds : 0, 2, "s", "< 1.5",
         Verdict(login && seconds < 1.5));
  // Wine may not know a process's private bytes; its working set then says
  // more than nothing.
  const SIZE_T bytes = mem.PrivateUsage ? mem.PrivateUsage : mem.WorkingSetSize;
  Info(mem.PrivateUsage ? "  Pellmark.exe private memory at the login window"
                        : "  Pellmark.exe working set at the login window",
       double(bytes) / (1 << 20), 1, "MB");
  if (atLogin > 0) Info("  Pellmark.exe private (anonymous) memory at the login window", atLogin, 1, "MB");
  if (!g_cloudPort) return;
  if (signedIn && afterLogin > 0)
    AddRow("Pellmark.exe private memory after login (browser included, Wine's own too)", afterLogin, 1, "MB",
           "< 25", Verdict(afterLogin < 25));
  else
    AddRow("Pellmark.exe private memory after login: the login did not complete", 0, 0, "MB", "< 25", "ERROR");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring rowsPath;
  std::wstring only;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--quick") g_quick = true;
    else if (a == L"--rows" && i + 1 < argc) rowsPath = argv[++i];
    else if (a == L"--only" && i + 1 < argc) only = argv[++i];
    else if (a == L"--cloud-port" && i + 1 < argc) g_cloudPort = _wtoi(argv[++i]);
  }
  if (FAILED(OleInitialize(nullptr))) return 3;
  if (FAILED(RegisterControl())) {
    std::fprintf(stderr, "Larkdial.ocx could not be registered\n");
    return 3;
  }
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  {
    IniGuard ini;
    // --only a,b: just those figures.
    auto want = [&](const wchar_t* name) {
      return only.empty() || (L"," + only + L",").find(L"," + std::wstring(name) + L",") != std::wstring::npos;
    };
    if (want(L"create")) ControlCreation();
    if (want(L"events")) EventPath();
    if (want(L"log")) TextLog();
    if (want(L"rules")) RuleLoading();
    if (want(L"backlog")) UploadBacklog();
    if (want(L"upload")) RecordingUpload();
    if (want(L"desktop")) DesktopStart();
  }
  OleUninitialize();

  std::string text;
  for (const Row& r : g_rows)
    text += r.figure + "\t" + r.value + "\t" + r.unit + "\t" + r.goal + "\t" + r.verdict + "\n";
  if (!rowsPath.empty()) {
    std::ofstream out(fs::path(rowsPath), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return 2;
  }
  if (g_rows.empty()) return 1;
  for (const Row& r : g_rows)
    if (r.verdict == "ERROR") return 1;
  return 0;
}
