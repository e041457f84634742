/*
 * Implements the test host's helpers: UTF-8/wide conversion, the program's folder, registration
 * through the control's own exported entry points, a sink that records every dispatch call, a
 * Control wrapper that creates the control by CLSID and advises the sink on its event connection
 * point, deadline-bounded message pumping, and log-file reading. Control owns its Sink through a
 * ComPtr and keeps the advise cookie; Connect and Disconnect both need a created control, and
 * Destroy drops the control while leaving the sink advised.
 */
#include "tests/wine/host/testhost.h"

#include "common/win/encoding.h"
#include "control/ids.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testhost {

std::wstring Wide(const std::string& s) { return lark::Utf8ToWide(s); }
std::string Utf8(const std::wstring& w) { return lark::WideToUtf8(w); }
// The tests run in code page 936, so the ANSI code page is GBK.
std::string Utf8FromGbk(const std::string& g) { return lark::AcpToUtf8(g); }

// GetModuleFileNameW returns the length without the terminator; keeping everything up to and
// including the last separator gives the trailing "\". With no separator, npos + 1 wraps to 0 and
// the result is empty.
std::wstring BinDirW() {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 2);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

std::string BinDir() { return Utf8(BinDirW()); }

namespace {
// Loads the control by full path, calls the named export and unloads it again. A missing export
// gives E_NOINTERFACE; a failed load gives the Win32 error as an HRESULT.
HRESULT CallRegistration(const char* entry) {
  HMODULE m = LoadLibraryW((BinDirW() + L"Larkdial.ocx").c_str());
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(m, entry));
  HRESULT hr = fn ? fn() : E_NOINTERFACE;
  FreeLibrary(m);
  return hr;
}
}  // namespace

HRESULT RegisterControl() { return CallRegistration("DllRegisterServer"); }
HRESULT UnregisterControl() { return CallRegistration("DllUnregisterServer"); }

std::string ToString(const Event& e) {
  std::ostringstream os;
  os << "{" << e.id << ": " << e.event << ", " << e.iParam << ", \"" << e.sParam << "\"}";
  return os.str();
}

// ---- Sink ----

STDMETHODIMP Sink::QueryInterface(REFIID iid, void** ppv) {
  // Answering for the events interface lets Advise accept this object; all three IIDs return the
  // same IDispatch pointer.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_IFormLarkdialEvents) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP_(ULONG) Sink::AddRef() { return InterlockedIncrement(&refs_); }
// refs_ starts at 1, so the creator holds the first reference and the last Release deletes the
// sink.
STDMETHODIMP_(ULONG) Sink::Release() {
  LONG r = InterlockedDecrement(&refs_);
  if (r == 0) delete this;
  return r;
}
STDMETHODIMP Sink::GetTypeInfoCount(UINT* n) {
  *n = 0;
  return S_OK;
}
STDMETHODIMP Sink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP Sink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// DISPPARAMS holds arguments last-first, so rgvarg[2] is the first argument. For DISPID 209 a
// wrong count or type returns before recording, so no event is stored.
STDMETHODIMP Sink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO* ex, UINT*) {
  Event e;
  e.id = id;
  if (id == 209) {
    if (!p || p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    // Exact types are part of the contract: I4, I4, BSTR.
    if (V_VT(&p->rgvarg[2]) != VT_I4 || V_VT(&p->rgvarg[1]) != VT_I4 || V_VT(&p->rgvarg[0]) != VT_BSTR)
      return DISP_E_TYPEMISMATCH;
    e.event = V_I4(&p->rgvarg[2]);
    e.iParam = V_I4(&p->rgvarg[1]);
    BSTR b = V_BSTR(&p->rgvarg[0]);
    e.sParam = b ? Utf8(std::wstring(b, SysStringLen(b))) : "";
  } else if (id == 207) {
    // The key arrives by reference: the original value is recorded, then overwritten in place when
    // keyReplacement is non-zero, which the caller then sees.
    if (!p || p->cArgs != 1 || V_VT(&p->rgvarg[0]) != (VT_I2 | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    e.iParam = *V_I2REF(&p->rgvarg[0]);
    if (keyReplacement) *V_I2REF(&p->rgvarg[0]) = keyReplacement;
  }
  // Every other DISPID is recorded with its id alone. Recording comes before onEvent and failWith,
  // so a failed call still appears in events.
  events.push_back(e);
  if (id == 209) {
    if (onEvent) onEvent(e);
    if (failWith != S_OK) {
      // Only DISP_E_EXCEPTION fills EXCEPINFO with a description; any other failure is returned
      // bare.
      if (failWith == DISP_E_EXCEPTION && ex) {
        std::memset(ex, 0, sizeof *ex);
        ex->bstrDescription = SysAllocString(L"host handler failed");
        ex->scode = E_FAIL;
      }
      return failWith;
    }
  }
  return S_OK;
}

// Filters by DISPID, keeping the order in which events were received.
std::vector<Event> Sink::LDEvents() const {
  std::vector<Event> r;
  for (const auto& e : events)
    if (e.id == lark::DISPID_EV_ONLDEVENT) r.push_back(e);
  return r;
}

// ---- Control ----

Control::Control(bool connectSink) {
  HRESULT hr = CoCreateInstance(CLSID_FormLarkdial, nullptr, CLSCTX_INPROC_SERVER, IID_IFormLarkdial,
                                reinterpret_cast<void**>(ctl_.Put()));
  if (FAILED(hr)) {
    fprintf(stderr, "CoCreateInstance(FormLarkdial) failed: 0x%08lx\n", hr);
    ctl_.Reset();
    return;
  }
  // The false adopts the sink's initial reference instead of adding another.
  sink_ = lark::ComPtr<Sink>(new Sink(), false);
  if (connectSink) Connect();
}

Control::~Control() { Destroy(); }

namespace {

lark::ComPtr<IConnectionPoint> EventPoint(IFormLarkdial* ctl) {
  lark::ComPtr<IConnectionPoint> cp;
  auto cpc = lark::ComPtr<IFormLarkdial>(ctl).As<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (cpc) cpc->FindConnectionPoint(DIID_IFormLarkdialEvents, cp.Put());
  return cp;
}

}  // namespace

bool Control::Connect() {
  // Returns true without a second Advise when already connected, and false when creation failed.
  if (!ctl_ || cookie_) return cookie_ != 0;
  auto cp = EventPoint(ctl_.Get());
  return cp && SUCCEEDED(cp->Advise(sink_.Get(), &cookie_));
}

void Control::Disconnect() {
  if (!ctl_ || !cookie_) return;
  if (auto cp = EventPoint(ctl_.Get())) cp->Unadvise(cookie_);
  cookie_ = 0;
}

void Control::Destroy() {
  if (!ctl_) return;
  // A real host releases the control without disconnecting first, so the
  // sink still hears OnDestroy.
  cookie_ = 0;
  ctl_.Reset();
}

HRESULT Control::CallByName(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result,
                            std::wstring* errorText, WORD flags) {
  auto d = ctl_.As<IDispatch>(IID_IDispatch);
  if (!d) return E_NOINTERFACE;
  DISPID id;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // args is a copy, so reversing it puts the arguments in DISPPARAMS order: {a, b} becomes rgvarg
  // {b, a}.
  std::reverse(args.begin(), args.end());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS dp{args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
  // A property put must name its value DISPID_PROPERTYPUT; after the reversal that value is
  // rgvarg[0], the last argument given.
  if (flags & DISPATCH_PROPERTYPUT) {
    dp.rgdispidNamedArgs = &named;
    dp.cNamedArgs = 1;
  }
  lark::ExcepInfo ex;
  UINT argErr = 0;
  hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, &ex, &argErr);
  if (hr == DISP_E_EXCEPTION && errorText && ex.bstrDescription) *errorText = ex.bstrDescription;
  return hr;
}

// ---- pumping ----

void PumpFor(DWORD ms) {
  // The predicate is never true, so this returns only at the deadline; INFINITE makes it
  // practically endless.
  PumpUntil([] { return false; }, ms);
}

// pred is tested after each drain and once more at the deadline. Unsigned tick subtraction stays
// right across a GetTickCount wrap. Each wait lasts at most 10 ms and ends early on new input.
bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (pred()) return true;
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return pred();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(10, timeoutMs - elapsed), QS_ALLINPUT);
  }
}

HWND FindMessageWindow() {
  struct Finder {
    HWND found = nullptr;
  } f;
  struct Cb {
    // Returning FALSE stops the enumeration at the first matching window of this thread.
    static BOOL CALLBACK Each(HWND h, LPARAM l) {
      wchar_t cls[64];
      GetClassNameW(h, cls, 64);
      if (wcscmp(cls, L"TLarkdialMessageWindow") == 0) {
        reinterpret_cast<Finder*>(l)->found = h;
        return FALSE;
      }
      return TRUE;
    }
  };
  EnumThreadWindows(GetCurrentThreadId(), Cb::Each, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

bool PostWorkerText(HWND hwnd, UINT msg, WPARAM w, const std::string& utf8) {
  // The () zero-fills, so the block ends with a terminator. The receiver owns it only when the
  // post succeeds; otherwise it is freed here.
  char* block = new char[utf8.size() + 1]();
  std::memcpy(block, utf8.data(), utf8.size());
  if (!PostMessageW(hwnd, msg, w, reinterpret_cast<LPARAM>(block))) {
    delete[] block;
    return false;
  }
  return true;
}

// ---- files ----

std::string ReadFileBytes(const std::string& path) {
  // An unopened file leaves the stream empty, so the result is "".
  std::ifstream f(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream os;
  os << f.rdbuf();
  return os.str();
}

std::string NewestLogBytes() {
  namespace fs = std::filesystem;
  fs::path dir = fs::u8path(BinDir() + "LarkdialLog");
  std::error_code ec;
  fs::path newest;
  fs::file_time_type t{};
  // A missing folder sets ec and the loop runs no times, giving an empty result.
  for (auto& e : fs::directory_iterator(dir, ec)) {
    // Names sort by time stamp, then index; compare names, not mtimes, so
    // two files of the same second are ordered by their index.
    if (newest.empty() || e.path().filename().u8string() > newest.filename().u8string()) newest = e.path();
    (void)t;
  }
  if (newest.empty()) return {};
  return ReadFileBytes(newest.u8string());
}

// Under code page 936 the ANSI conversion reads the log bytes as GBK.
std::string NewestLogText() { return Utf8FromGbk(NewestLogBytes()); }

}  // namespace testhost
