// A minimal ActiveX container: one client site with in-place support, on a
// plain top-level window. Enough for a control to activate in place, take
// its rectangle and show its window as a child.
#include "testhost.h"

namespace testhost {

struct Container::Site : public IOleClientSite, public IOleInPlaceSite {
  HWND hwnd;
  RECT pos{};
  LONG refs = 1;
  explicit Site(HWND h) : hwnd(h) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) *ppv = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow) *ppv = static_cast<IOleInPlaceSite*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG r = InterlockedDecrement(&refs);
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
  // IOleInPlaceSite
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

Container::Container() {
  static bool reg = false;
  if (!reg) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"LarkdialTestContainer";
    RegisterClassW(&wc);
    reg = true;
  }
  hwnd_ = CreateWindowExW(0, L"LarkdialTestContainer", L"Container", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400,
                          300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  site_ = new Site(hwnd_);
}

Container::~Container() {
  Unembed();
  if (site_) site_->Release();
  if (hwnd_) DestroyWindow(hwnd_);
}

HRESULT Container::Embed(IUnknown* control, RECT pos) {
  HRESULT hr = control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&obj_));
  if (FAILED(hr)) return hr;
  site_->pos = pos;
  obj_->SetClientSite(site_);
  IPersistStreamInit* psi = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi)))) {
    psi->InitNew();
    psi->Release();
  }
  return obj_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, hwnd_, &pos);
}

void Container::Unembed() {
  if (!obj_) return;
  obj_->Close(OLECLOSE_NOSAVE);
  obj_->SetClientSite(nullptr);
  obj_->Release();
  obj_ = nullptr;
}

HWND Container::controlWindow() const { return GetWindow(hwnd_, GW_CHILD); }

}  // namespace testhost
