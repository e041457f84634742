/*
 * Hosts an OLE control in place on one of our windows. Attach takes a reference, connects a Sink
 * to the control's events connection point before anything else, then gets IOleObject and
 * activates it through an in-place site. Detach undoes this: unadvise, disarm and release the
 * sink, deactivate the object, release the site, and drop the control. The two VARIANT helpers
 * turn event arguments into a long or UTF-8 text.
 */
#include "desktop/olehost.h"

#include <ocidl.h>
#include <shlwapi.h>

#include <string>

#include "common/ui/window.h"
#include "common/win/encoding.h"

namespace lark::desktop {

bool VariantArgLong(const VARIANT& v, long& out) {
  VARIANT t;
  VariantInit(&t);
  // The converted copy in t holds a plain integer and owns nothing, so it needs no VariantClear.
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_I4))) return false;
  out = V_I4(&t);
  return true;
}

bool VariantArgString(const VARIANT& v, std::string& out) {
  VARIANT t;
  VariantInit(&t);
  // A VT_BYREF|VT_VARIANT (the browser's URL argument) is one level deeper.
  const VARIANT* src = &v;
  // Only one level of reference is unwrapped; a null reference is left as it is, and the
  // conversion below then decides.
  if (V_VT(src) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(src)) src = V_VARIANTREF(src);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(src), 0, VT_BSTR))) return false;
  out = BstrToUtf8(V_BSTR(&t));
  // Frees the BSTR of t after the UTF-8 copy has been taken.
  VariantClear(&t);
  return true;
}

// refs starts at 1 for the host's own reference; Advise adds the connection point's.
struct TOleHost::Sink : public IDispatch {
  IID events;
  InvokeFn onInvoke;
  LONG refs = 1;
  Sink(REFIID iid, InvokeFn fn) : events(iid), onInvoke(std::move(fn)) {}
  virtual ~Sink() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    // The events IID must also answer, because the connection point queries the sink for its
    // outgoing interface.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events) {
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
    // Returns the local count, because refs is gone once the object is deleted.
    return r;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // No names or type info: calls arrive by DISPID only.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    // Detach clears onInvoke, so an event arriving after that returns S_OK and does nothing.
    if (!onInvoke) return S_OK;
    // Copied: the handler may end the connection (and so this function).
    const InvokeFn fn = onInvoke;
    HRESULT hr = S_OK;
    const bool ok = ui::Guarded("ActiveX event", [&] { hr = fn(id, p); });
    // E_FAIL when Guarded caught an exception, so none crosses the COM boundary.
    return ok ? hr : E_FAIL;
  }
};

TOleHost::~TOleHost() { Detach(); }

namespace {

// Empty when the control is no connection-point container or has no point for that IID.
ComPtr<IConnectionPoint> FindPoint(IUnknown* unk, REFIID events) {
  const auto cpc = ComPtr<IUnknown>(unk).As<IConnectionPointContainer>(IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> cp;
  if (!cpc || FAILED(cpc->FindConnectionPoint(events, cp.Put()))) cp.Reset();
  return cp;
}

}  // namespace

HRESULT TOleHost::Attach(IUnknown* control, HWND parent, const RECT& pos, REFIID events, InvokeFn onInvoke) {
  // A second Attach, or a null control, is refused without touching the current state.
  if (unk_ || !control) return E_UNEXPECTED;
  unk_ = ComPtr<IUnknown>(control);
  events_ = events;
  HRESULT hr = S_OK;
  // The sink first: a control may raise events as soon as it is active.
  if (events != GUID_NULL) {
    sink_ = new Sink(events, std::move(onInvoke));
    const ComPtr<IConnectionPoint> cp = FindPoint(unk_.Get(), events);
    // Detach only unadvises when Advise has set cookie_.
    hr = cp ? cp->Advise(static_cast<IDispatch*>(sink_), &cookie_) : OLE_E_NOCONNECTION;
    if (FAILED(hr)) {
      Detach();
      return hr;
    }
  }
  hr = unk_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(obj_.Put()));
  if (FAILED(hr)) {
    obj_.Reset();
    Detach();
    return hr;
  }
  site_ = NewInPlaceSite(parent, pos);
  hr = site_ ? ActivateInPlace(obj_.Get(), site_, parent, pos) : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    Detach();
    return hr;
  }
  return S_OK;
}

void TOleHost::Detach() {
  if (unk_ && cookie_) {
    if (const ComPtr<IConnectionPoint> cp = FindPoint(unk_.Get(), events_)) cp->Unadvise(cookie_);
  }
  cookie_ = 0;
  if (sink_) {
    sink_->onInvoke = nullptr;
    sink_->Release();
    sink_ = nullptr;
  }
  // The object is deactivated before its site is released, since the control still talks to the
  // site while closing.
  if (obj_) DeactivateOleObject(obj_.Get());
  obj_.Reset();
  ReleaseSite(site_);
  site_ = nullptr;
  unk_.Reset();
}

HWND TOleHost::Window() const {
  if (!unk_) return nullptr;
  HWND h = nullptr;
  // nullptr when the control has no IOleWindow or has no window yet.
  if (const auto w = unk_.As<IOleWindow>(IID_IOleWindow)) w->GetWindow(&h);
  return h;
}

void TOleHost::SetBounds(const RECT& pos) {
  if (!unk_) return;
  SetSiteRect(site_, pos);
  // The clip rectangle equals the position, so the control is never clipped inside its own box.
  if (const auto ip = unk_.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) ip->SetObjectRects(&pos, &pos);
}

}  // namespace lark::desktop
