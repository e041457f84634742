// The test host: creates the control the way a real host does (by CLSID,
// after registration), connects an event sink that records every event with
// its arguments in order, pumps messages with a deadline, and can embed the
// control in a minimal ActiveX container window.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

#include "Larkdial_h.h"
#include "common/win/com.h"
#include "common/win/olesite.h"

namespace testhost {

// The folder of the test program, which is also the installation folder
// (Larkdial.ocx, QlinkUsb.dll, DialRule.xml beside it). UTF-8, trailing "\".
std::string BinDir();
std::wstring BinDirW();

// Registers Larkdial.ocx from BinDir() through its own DllRegisterServer.
HRESULT RegisterControl();
HRESULT UnregisterControl();

// One recorded event: its DISPID and, for OnLDEvent, the three arguments.
struct Event {
  DISPID id = 0;
  long event = 0;
  long iParam = 0;
  std::string sParam;  // UTF-8
  bool operator==(const Event& o) const {
    return id == o.id && event == o.event && iParam == o.iParam && sParam == o.sParam;
  }
};
std::string ToString(const Event& e);

// The sink: IDispatch answering for IFormLarkdialEvents.
class Sink : public IDispatch {
 public:
  Sink() = default;
  virtual ~Sink() = default;
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetTypeInfoCount(UINT* n) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO* ex, UINT*) override;

  std::vector<Event> events;
  // Only OnLDEvent, in order.
  std::vector<Event> LDEvents() const;
  // When set, OnLDEvent fails with this HRESULT after recording.
  HRESULT failWith = S_OK;
  // Called inside OnLDEvent (after recording), e.g. to call back into the control.
  std::function<void(const Event&)> onEvent;
  // OnKeyPress: replaces the key with this value when non-zero.
  short keyReplacement = 0;

 private:
  LONG refs_ = 1;
};

// A created control with its sink connected.
class Control {
 public:
  explicit Control(bool connectSink = true);
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  IFormLarkdial* operator->() const { return ctl_.Get(); }
  IFormLarkdial* get() const { return ctl_.Get(); }
  Sink& sink() { return *sink_.Get(); }
  bool Connect();
  void Disconnect();
  // Releases the control now (destroys it unless other references exist).
  void Destroy();

  // Late binding by name through IDispatch.
  HRESULT CallByName(const wchar_t* name, std::vector<VARIANT> argsInOrder, VARIANT* result = nullptr,
                     std::wstring* errorText = nullptr, WORD flags = DISPATCH_METHOD);

 private:
  lark::ComPtr<IFormLarkdial> ctl_;
  lark::ComPtr<Sink> sink_;
  DWORD cookie_ = 0;
};

// Pumps messages for ms milliseconds.
void PumpFor(DWORD ms);
// Pumps until pred() or the deadline; returns pred().
bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs);

// The control's hidden message window in this process (for posting worker
// messages in tests); null if none.
HWND FindMessageWindow();
// Posts text the way the control's workers do (heap block from the process
// heap, owned by the receiver).
bool PostWorkerText(HWND hwnd, UINT msg, WPARAM w, const std::string& utf8);

// A minimal ActiveX container: a top-level window hosting the control
// in place through the products' own site (win/olesite.h).
class Container {
 public:
  Container();
  ~Container();
  HRESULT Embed(IUnknown* control, RECT pos);
  void Unembed();
  HWND hwnd() const { return hwnd_; }
  HWND controlWindow() const;

 private:
  HWND hwnd_ = nullptr;
  lark::TInPlaceSite* site_ = nullptr;
  lark::ComPtr<IOleObject> obj_;
};

// Reads a whole file (bytes); empty when missing.
std::string ReadFileBytes(const std::string& pathUtf8);
// The text of the newest log file in BinDir()\LarkdialLog, converted from GBK.
std::string NewestLogText();
std::string NewestLogBytes();
std::string Utf8FromGbk(const std::string& gbk);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& w);

}  // namespace testhost
