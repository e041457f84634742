#include "axhost.h"

#include <ocidl.h>
#include <shlwapi.h>

#include "ui/window.h"
#include "win/encoding.h"
#include "win/ini.h"

namespace lark::desktop {
namespace {

constexpr DISPID kDispOnLDEvent = 209;

// A VARIANT argument as a 32-bit integer or a string, whatever way the
// caller packed it (by value or by reference).
bool ArgLong(const VARIANT& v, long& out) {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_I4))) return false;
  out = V_I4(&t);
  return true;
}
bool ArgString(const VARIANT& v, std::string& out) {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_BSTR))) return false;
  out = BstrToUtf8(V_BSTR(&t));
  VariantClear(&t);
  return true;
}

}  // namespace

struct TLarkdialHost::Site : public IOleClientSite, public IOleInPlaceSite {
  HWND hwnd;
  RECT pos;
  LONG refs = 1;
  Site(HWND h, const RECT& p) : hwnd(h), pos(p) {}
  virtual ~Site() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    static const QITAB table[] = {
        QITABENT(Site, IOleClientSite),
        QITABENT(Site, IOleInPlaceSite),
        QITABENTMULTI(Site, IOleWindow, IOleInPlaceSite),
        {nullptr, 0},
    };
    return QISearch(this, table, iid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG r = InterlockedDecrement(&refs);
    if (r == 0) delete this;
    return r;
  }
  // IOleClientSite
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** c) override {
    *c = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleWindow
  STDMETHODIMP GetWindow(HWND* h) override {
    *h = hwnd;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceSite. The control never merges menus or borders with us: it
  // lives out of sight, so frame and document are both left out.
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** f, IOleInPlaceUIWindow** d, LPRECT p, LPRECT c,
                                LPOLEINPLACEFRAMEINFO fi) override {
    *f = nullptr;
    *d = nullptr;
    *p = pos;
    *c = pos;
    if (fi) {
      fi->fMDIApp = FALSE;
      fi->hwndFrame = hwnd;
      fi->haccel = nullptr;
      fi->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT r) override {
    pos = *r;
    return S_OK;
  }
};

struct TLarkdialHost::Sink : public IDispatch {
  EventFn onEvent;
  LONG refs = 1;
  explicit Sink(EventFn fn) : onEvent(std::move(fn)) {}
  virtual ~Sink() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_IFormLarkdialEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG r = InterlockedDecrement(&refs);
    if (r == 0) delete this;
    return r;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Only OnLDEvent matters; the standard form events are acknowledged and
  // ignored. Arguments of a dispatch call arrive last first.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT* argErr) override {
    if (id != kDispOnLDEvent) return S_OK;
    if (!p || p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    long event = 0, iParam = 0;
    std::string sParam;
    if (!ArgLong(p->rgvarg[2], event)) {
      if (argErr) *argErr = 2;
      return DISP_E_TYPEMISMATCH;
    }
    if (!ArgLong(p->rgvarg[1], iParam)) {
      if (argErr) *argErr = 1;
      return DISP_E_TYPEMISMATCH;
    }
    if (!ArgString(p->rgvarg[0], sParam)) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    if (!onEvent) return S_OK;
    const bool ok = ui::Guarded("OnLDEvent", [&] { onEvent(event, iParam, sParam); });
    return ok ? S_OK : E_FAIL;
  }
};

TLarkdialHost::~TLarkdialHost() { Destroy(); }

namespace {

// A control that is not registered is still found beside the program, as
// it is installed: its class object is asked for directly.
HRESULT CreateFromOwnFolder(IFormLarkdial** out) {
  static HMODULE lib = nullptr;
  if (!lib) lib = LoadLibraryW(Utf8ToWide(ModuleDir() + "Larkdial.ocx").c_str());
  if (!lib) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
  if (!get) return HRESULT_FROM_WIN32(GetLastError());
  IClassFactory* factory = nullptr;
  HRESULT hr = get(CLSID_FormLarkdial, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IFormLarkdial, reinterpret_cast<void**>(out));
  factory->Release();
  return hr;
}

}  // namespace

HRESULT TLarkdialHost::Create(HWND parent, const RECT& pos, EventFn onEvent) {
  if (ctl_) return E_UNEXPECTED;
  HRESULT hr = CoCreateInstance(CLSID_FormLarkdial, nullptr, CLSCTX_INPROC_SERVER, IID_IFormLarkdial,
                                reinterpret_cast<void**>(&ctl_));
  if (hr == REGDB_E_CLASSNOTREG) hr = CreateFromOwnFolder(&ctl_);
  if (FAILED(hr)) {
    ctl_ = nullptr;
    return hr;
  }
  // The sink first: the control may raise events as soon as it is active.
  sink_ = new Sink(std::move(onEvent));
  IConnectionPointContainer* cpc = nullptr;
  if (SUCCEEDED(ctl_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)))) {
    IConnectionPoint* cp = nullptr;
    if (SUCCEEDED(cpc->FindConnectionPoint(DIID_IFormLarkdialEvents, &cp))) {
      hr = cp->Advise(static_cast<IDispatch*>(sink_), &cookie_);
      cp->Release();
    } else {
      hr = OLE_E_NOCONNECTION;
    }
    cpc->Release();
  } else {
    hr = E_NOINTERFACE;
  }
  if (FAILED(hr)) {
    Destroy();
    return hr;
  }

  hr = ctl_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&obj_));
  if (FAILED(hr)) {
    Destroy();
    return hr;
  }
  site_ = new Site(parent, pos);
  obj_->SetClientSite(site_);
  IPersistStreamInit* psi = nullptr;
  if (SUCCEEDED(ctl_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi)))) {
    psi->InitNew();
    psi->Release();
  }
  RECT r = pos;
  hr = obj_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, parent, &r);
  if (FAILED(hr)) {
    Destroy();
    return hr;
  }
  return S_OK;
}

void TLarkdialHost::Destroy() {
  if (ctl_ && cookie_) {
    IConnectionPointContainer* cpc = nullptr;
    if (SUCCEEDED(ctl_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)))) {
      IConnectionPoint* cp = nullptr;
      if (SUCCEEDED(cpc->FindConnectionPoint(DIID_IFormLarkdialEvents, &cp))) {
        cp->Unadvise(cookie_);
        cp->Release();
      }
      cpc->Release();
    }
  }
  cookie_ = 0;
  if (sink_) {
    sink_->onEvent = nullptr;
    sink_->Release();
    sink_ = nullptr;
  }
  if (obj_) {
    obj_->Close(OLECLOSE_NOSAVE);
    obj_->SetClientSite(nullptr);
    obj_->Release();
    obj_ = nullptr;
  }
  if (site_) {
    site_->Release();
    site_ = nullptr;
  }
  if (ctl_) {
    ctl_->Release();
    ctl_ = nullptr;
  }
}

HWND TLarkdialHost::Window() const {
  if (!ctl_) return nullptr;
  IOleWindow* w = nullptr;
  HWND h = nullptr;
  if (SUCCEEDED(ctl_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&w)))) {
    w->GetWindow(&h);
    w->Release();
  }
  return h;
}

}  // namespace lark::desktop
