// COM plumbing of TFormLarkdial: IUnknown, IDispatch through the type
// library, the connection point, class info, and the OLE embedding
// interfaces. The shell's other half is FormLarkdialAuto.cpp; the control's
// behaviour is the core's (LarkdialCore.cpp).
#include <windows.h>
#include <shlwapi.h>

#include "control/FormLarkdial.h"
#include "control/ids.h"
#include "control/module.h"

namespace lark {

namespace {

// The dual interface's vtable view: ITypeInfo::Invoke calls our vtable
// through it, GetIDsOfNames reads its names.
ITypeInfo* VtableTypeInfo() {
  // The static local is initialised once, in a thread-safe way, and is then kept for the rest of
  // the process.
  static ITypeInfo* ti = [] () -> ITypeInfo* {
    // The false argument takes over the reference returned by ModuleTypeInfo.
    ComPtr<ITypeInfo> disp(ModuleTypeInfo(IID_IFormLarkdial), false);
    if (!disp) return nullptr;
    HREFTYPE href;
    ITypeInfo* vt = nullptr;
    // For a dual interface, index -1 leads from the dispinterface description to its vtable
    // interface. That is what ITypeInfo::Invoke needs to call this object's methods directly.
    if (SUCCEEDED(disp->GetRefTypeOfImplType(-1, &href)) && SUCCEEDED(disp->GetRefTypeInfo(href, &vt)))
      return vt;
    // If the vtable view is not available, the dispinterface description itself is kept, and
    // Detach hands its reference to the static.
    return disp.Detach();
  }();
  return ti;
}

// An enumerator over at most one item: the control has one connection
// point with at most one connection.
template <class IEnum, class Item, const IID* kIid>
class SingleItemEnum final : public IEnum {
 public:
  using Copy = void (*)(const ComPtr<IUnknown>& from, DWORD cookie, Item* to);
  // refs_ starts at 1, so whoever creates the enumerator with new hands that reference straight to
  // the caller.
  SingleItemEnum(IUnknown* item, DWORD cookie, Copy copy, ULONG pos = 0)
      : item_(item), cookie_(cookie), copy_(copy), pos_(pos) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == *kIid) {
      *ppv = static_cast<IEnum*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG r = InterlockedDecrement(&refs_);
    if (r == 0) delete this;
    return r;
  }
  STDMETHODIMP Next(ULONG n, Item* out, ULONG* fetched) override {
    ULONG got = 0;
    // pos_ is 0 before the single item and 1 after it. Next(3) from the start fetches one and
    // returns S_FALSE, and with no item nothing is ever fetched.
    if (n > 0 && item_ && pos_ == 0) {
      copy_(item_, cookie_, out);
      got = 1;
      pos_ = 1;
    }
    if (fetched) *fetched = got;
    return got == n ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG n) override {
    // Skip(1) from the start gives pos_ 1 and S_OK; Skip(2) goes past the end and gives S_FALSE.
    pos_ += n;
    return (item_ && pos_ <= 1) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnum** e) override {
    if (!e) return E_POINTER;
    *e = new SingleItemEnum(item_.Get(), cookie_, copy_, pos_);
    return S_OK;
  }

 private:
  LONG refs_ = 1;
  ComPtr<IUnknown> item_;
  DWORD cookie_;
  Copy copy_;
  ULONG pos_;
};

using ConnectionEnum = SingleItemEnum<IEnumConnections, CONNECTDATA, &IID_IEnumConnections>;
using PointEnum = SingleItemEnum<IEnumConnectionPoints, IConnectionPoint*, &IID_IEnumConnectionPoints>;

void CopyConnection(const ComPtr<IUnknown>& sink, DWORD cookie, CONNECTDATA* to) {
  // The caller owns the returned CONNECTDATA, so the sink gets its own reference.
  to->pUnk = sink.Get();
  to->pUnk->AddRef();
  to->dwCookie = cookie;
}

void CopyPoint(const ComPtr<IUnknown>& cp, DWORD, IConnectionPoint** to) {
  // QueryInterface adds the reference that the caller of Next will release.
  cp->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(to));
}

constexpr DWORD kMiscStatus = OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL;  // 0x12000

}  // namespace

// ---- IUnknown ----

STDMETHODIMP TFormLarkdial::QueryInterface(REFIID iid, void** ppv) {
  static const QITAB table[] = {
      QITABENT(TFormLarkdial, IFormLarkdial),
      QITABENT(TFormLarkdial, IProvideClassInfo2),
      QITABENTMULTI(TFormLarkdial, IProvideClassInfo, IProvideClassInfo2),
      QITABENT(TFormLarkdial, ISupportErrorInfo),
      QITABENT(TFormLarkdial, IConnectionPointContainer),
      QITABENT(TFormLarkdial, IOleObject),
      QITABENT(TFormLarkdial, IOleInPlaceObject),
      QITABENTMULTI(TFormLarkdial, IOleWindow, IOleInPlaceObject),
      QITABENT(TFormLarkdial, IOleInPlaceActiveObject),
      QITABENT(TFormLarkdial, IOleControl),
      QITABENT(TFormLarkdial, IViewObject2),
      QITABENTMULTI(TFormLarkdial, IViewObject, IViewObject2),
      QITABENT(TFormLarkdial, IPersistStreamInit),
      QITABENT(TFormLarkdial, IPersistPropertyBag),
      QITABENTMULTI(TFormLarkdial, IPersist, IPersistStreamInit),
      {&IID_IDispatch, OFFSETOFCLASS(IFormLarkdial, TFormLarkdial)},
      {nullptr, 0},
  };
  // QISearch walks the table in order and sets *ppv to null on a miss. IDispatch resolves to the
  // IFormLarkdial base, since the dual interface's vtable begins with IDispatch.
  return QISearch(this, table, iid, ppv);
}

STDMETHODIMP_(ULONG) TFormLarkdial::AddRef() { return InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) TFormLarkdial::Release() {
  LONG r = InterlockedDecrement(&refs_);
  if (r == 0) {
    // Guard against re-entrant Release while tearing down (a sink or site
    // calling back into us).
    refs_ = 1 << 24;
    delete this;
  }
  return r;
}

// ---- IDispatch ----

STDMETHODIMP TFormLarkdial::GetTypeInfoCount(UINT* n) {
  if (!n) return E_POINTER;
  *n = 1;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetTypeInfo(UINT i, LCID, ITypeInfo** ti) {
  if (!ti) return E_POINTER;
  *ti = nullptr;
  // There is exactly one type info, index 0.
  if (i != 0) return DISP_E_BADINDEX;
  *ti = ModuleTypeInfo(IID_IFormLarkdial);
  return *ti ? S_OK : TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP TFormLarkdial::GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  // Names are resolved against the vtable view; the LCID and riid are ignored.
  ITypeInfo* ti = VtableTypeInfo();
  if (!ti) return E_UNEXPECTED;
  return ti->GetIDsOfNames(names, n, ids);
}

STDMETHODIMP TFormLarkdial::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  // IDispatch requires riid to be IID_NULL; other values are reserved.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* ti = VtableTypeInfo();
  if (!ti) return E_UNEXPECTED;
  // Keep ourselves alive if the call ends in the host releasing us.
  ComPtr<IFormLarkdial> self(static_cast<IFormLarkdial*>(this));
  HRESULT hr = ti->Invoke(static_cast<IFormLarkdial*>(this), id, flags, params, result, excep, argErr);
  // A success, an existing DISP_E_EXCEPTION, or a caller that passed no EXCEPINFO is returned
  // unchanged.
  if (hr == DISP_E_EXCEPTION || SUCCEEDED(hr) || !excep) return hr;
  // A method failed with error information: hand it to the late-bound
  // caller as an exception, which is how script hosts show a message.
  ComPtr<IErrorInfo> info;
  // Only an E_UNEXPECTED result with a thread error object set is converted. GetErrorInfo also
  // clears that object, and scode keeps the original HRESULT.
  if ((hr == E_UNEXPECTED) && GetErrorInfo(0, info.Put()) == S_OK && info) {
    ZeroMemory(excep, sizeof *excep);
    info->GetDescription(&excep->bstrDescription);
    info->GetSource(&excep->bstrSource);
    excep->scode = hr;
    return DISP_E_EXCEPTION;
  }
  return hr;
}

// ---- IProvideClassInfo2 / ISupportErrorInfo ----

STDMETHODIMP TFormLarkdial::GetClassInfo(ITypeInfo** ti) {
  if (!ti) return E_POINTER;
  *ti = ModuleTypeInfo(CLSID_FormLarkdial);
  return *ti ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP TFormLarkdial::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  // Only the default source dispinterface is known; every other kind is refused.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = DIID_IFormLarkdialEvents;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::InterfaceSupportsErrorInfo(REFIID iid) {
  // Only IFormLarkdial sets error info, which matches the IID every automation method passes to
  // ComBoundary.
  return iid == IID_IFormLarkdial ? S_OK : S_FALSE;
}

// ---- Connection point: one sink, as the events surface expects ----

STDMETHODIMP TFormLarkdial::EnumConnectionPoints(IEnumConnectionPoints** e) {
  if (!e) return E_POINTER;
  *e = new PointEnum(&eventPoint_, 0, CopyPoint);
  return S_OK;
}

STDMETHODIMP TFormLarkdial::FindConnectionPoint(REFIID iid, IConnectionPoint** cp) {
  if (!cp) return E_POINTER;
  *cp = nullptr;
  if (iid != DIID_IFormLarkdialEvents) return CONNECT_E_NOCONNECTION;
  *cp = &eventPoint_;
  AddRef();
  return S_OK;
}

STDMETHODIMP TFormLarkdial::EventPoint::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP TFormLarkdial::EventPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = DIID_IFormLarkdialEvents;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::EventPoint::GetConnectionPointContainer(IConnectionPointContainer** c) {
  if (!c) return E_POINTER;
  *c = static_cast<IConnectionPointContainer*>(owner_);
  owner_->AddRef();
  return S_OK;
}

STDMETHODIMP TFormLarkdial::EventPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // Only one sink is allowed; a second Advise fails until the first is removed.
  if (owner_->FEvents) return CONNECT_E_ADVISELIMIT;
  ComPtr<IDispatch> d;
  // The events dispinterface is tried first, and a plain IDispatch is accepted as a fallback,
  // since events are raised only through Invoke.
  if (FAILED(sink->QueryInterface(DIID_IFormLarkdialEvents, reinterpret_cast<void**>(d.Put()))) || !d) {
    if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.Put()))) || !d)
      return CONNECT_E_CANNOTCONNECT;
  }
  owner_->FEvents = d;
  *cookie = owner_->eventCookie_ = 1;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::EventPoint::Unadvise(DWORD cookie) {
  if (!owner_->FEvents || cookie != owner_->eventCookie_) return CONNECT_E_NOCONNECTION;
  // Released after the field is cleared: the sink's release may call back.
  ComPtr<IDispatch> old = std::move(owner_->FEvents);
  owner_->FEvents.Reset();
  owner_->eventCookie_ = 0;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::EventPoint::EnumConnections(IEnumConnections** e) {
  if (!e) return E_POINTER;
  *e = new ConnectionEnum(owner_->FEvents.Get(), owner_->eventCookie_, CopyConnection);
  return S_OK;
}

// ---- IOleObject ----

STDMETHODIMP TFormLarkdial::SetClientSite(IOleClientSite* site) {
  // A null site clears the stored one.
  clientSite_ = ComPtr<IOleClientSite>(site);
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = clientSite_.Get();
  if (*site) (*site)->AddRef();
  return S_OK;
}

STDMETHODIMP TFormLarkdial::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP TFormLarkdial::Close(DWORD) {
  InPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP TFormLarkdial::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP TFormLarkdial::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP TFormLarkdial::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP TFormLarkdial::GetClipboardData(DWORD, IDataObject**) { return E_NOTIMPL; }

STDMETHODIMP TFormLarkdial::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT pos) {
  // A site passed here is adopted only if SetClientSite has not already set one.
  if (site && !clientSite_) clientSite_ = ComPtr<IOleClientSite>(site);
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
      return ActivateInPlace(true, parent, pos);
    case OLEIVERB_INPLACEACTIVATE:
      return ActivateInPlace(false, parent, pos);
    case OLEIVERB_HIDE:
      if (form()) ShowWindow(form(), SW_HIDE);
      return S_OK;
    default:
      // Verbs the control does not know: negative ones are E_NOTIMPL and positive ones
      // OLEOBJ_S_INVALIDVERB, as OLE defines.
      return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
  }
}

STDMETHODIMP TFormLarkdial::EnumVerbs(IEnumOLEVERB** e) { return OleRegEnumVerbs(CLSID_FormLarkdial, e); }
STDMETHODIMP TFormLarkdial::Update() { return S_OK; }
STDMETHODIMP TFormLarkdial::IsUpToDate() { return S_OK; }

STDMETHODIMP TFormLarkdial::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FormLarkdial;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetUserType(DWORD form, LPOLESTR* type) {
  return OleRegGetUserType(CLSID_FormLarkdial, form, type);
}

STDMETHODIMP TFormLarkdial::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // The size is stored in HIMETRIC as given; the window is not resized here, since SetObjectRects
  // does that.
  extent_ = *size;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::Advise(IAdviseSink* sink, DWORD* cookie) {
  if (!adviseHolder_) {
    // The advise holder is created on first use, so Unadvise and EnumAdvise fail until some sink
    // has advised.
    HRESULT hr = CreateOleAdviseHolder(adviseHolder_.Put());
    if (FAILED(hr)) return hr;
  }
  return adviseHolder_->Advise(sink, cookie);
}

STDMETHODIMP TFormLarkdial::Unadvise(DWORD cookie) {
  if (!adviseHolder_) return OLE_E_NOCONNECTION;
  return adviseHolder_->Unadvise(cookie);
}

STDMETHODIMP TFormLarkdial::EnumAdvise(IEnumSTATDATA** e) {
  if (!adviseHolder_) return E_FAIL;
  return adviseHolder_->EnumAdvise(e);
}

STDMETHODIMP TFormLarkdial::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- In-place activation ----

HRESULT TFormLarkdial::ActivateInPlace(bool uiActivate, HWND parentHint, LPCRECT posHint) {
  // In-place activation needs a client site, from SetClientSite or DoVerb.
  if (!clientSite_) return E_UNEXPECTED;
  if (!inPlaceActive_) {
    ComPtr<IOleInPlaceSite> site = clientSite_.As<IOleInPlaceSite>(IID_IOleInPlaceSite);
    if (!site) {
      // A container without in-place support: show the form on its own.
      if (form()) ShowWindow(form(), SW_SHOWNA);
      return S_OK;
    }
    // If the site refuses, nothing is changed and the control stays inactive.
    if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
    site->OnInPlaceActivate();
    inPlaceSite_ = site;
    HWND parent = parentHint;
    // The parent comes from DoVerb's hint, and only when that is null from the site's own window.
    if (!parent) site->GetWindow(&parent);
    // This default rectangle is used only when GetWindowContext fails and no position hint was
    // given. The frame and document windows are released at the end of this block.
    RECT pos{0, 0, 215, 114}, clip{};
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> doc;
    OLEINPLACEFRAMEINFO fi{sizeof fi};
    if (SUCCEEDED(site->GetWindowContext(frame.Put(), doc.Put(), &pos, &clip, &fi))) {
      // GetWindowContext gives the site's current rectangle.
    } else if (posHint) {
      pos = *posHint;
    }
    // The form becomes a child before SetParent, so it moves with the container and is clipped by
    // it.
    SetWindowLongPtrW(form(), GWL_STYLE, (GetWindowLongPtrW(form(), GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
    SetWindowLongPtrW(form(), GWL_EXSTYLE, GetWindowLongPtrW(form(), GWL_EXSTYLE) & ~WS_EX_TOOLWINDOW);
    SetParent(form(), parent);
    SetWindowPos(form(), nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ShowWindow(form(), SW_SHOWNA);
    inPlaceActive_ = true;
  }
  // With no in-place site the method has already returned, so UI activation happens once, only
  // inside a container that supports it.
  if (uiActivate && !uiActive_ && inPlaceSite_) {
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    SetFocus(form());
    FireStandard(DISPID_EV_ONACTIVATE);
  }
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = form();
  return form() ? S_OK : E_FAIL;
}

STDMETHODIMP TFormLarkdial::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP TFormLarkdial::InPlaceDeactivate() {
  if (!inPlaceActive_) return S_OK;
  // UI deactivation comes first, so OnDeactivate fires and the site hears OnUIDeactivate before
  // OnInPlaceDeactivate.
  UIDeactivate();
  inPlaceActive_ = false;
  if (form()) {
    ShowWindow(form(), SW_HIDE);
    SetParent(form(), nullptr);
    // The form is turned back into the hidden top-level tool window, the state that
    // ActivateInPlace expects to start from.
    SetWindowLongPtrW(form(), GWL_STYLE, (GetWindowLongPtrW(form(), GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
    SetWindowLongPtrW(form(), GWL_EXSTYLE, GetWindowLongPtrW(form(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
  }
  if (inPlaceSite_) inPlaceSite_->OnInPlaceDeactivate();
  inPlaceSite_.Reset();
  return S_OK;
}

STDMETHODIMP TFormLarkdial::UIDeactivate() {
  if (!uiActive_) return S_OK;
  uiActive_ = false;
  // The host hears OnDeactivate before the site is told.
  FireStandard(DISPID_EV_ONDEACTIVATE);
  if (inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
  return S_OK;
}

STDMETHODIMP TFormLarkdial::SetObjectRects(LPCRECT pos, LPCRECT) {
  if (!pos) return E_POINTER;
  // Only the position rectangle is applied; the clip rectangle is ignored.
  if (form())
    SetWindowPos(form(), nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP TFormLarkdial::ReactivateAndUndo() { return E_NOTIMPL; }
// S_FALSE tells the container that no key was handled as an accelerator.
STDMETHODIMP TFormLarkdial::TranslateAccelerator(LPMSG) { return S_FALSE; }
STDMETHODIMP TFormLarkdial::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP TFormLarkdial::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP TFormLarkdial::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP TFormLarkdial::EnableModeless(BOOL) { return S_OK; }

// ---- IOleControl ----

STDMETHODIMP TFormLarkdial::GetControlInfo(CONTROLINFO* ci) {
  if (!ci) return E_POINTER;
  ci->cb = sizeof *ci;
  // The control reports no mnemonics, so OnMnemonic is never expected to do work.
  ci->hAccel = nullptr;
  ci->cAccel = 0;
  ci->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP TFormLarkdial::OnMnemonic(MSG*) { return S_OK; }
STDMETHODIMP TFormLarkdial::OnAmbientPropertyChange(DISPID) { return S_OK; }

STDMETHODIMP TFormLarkdial::FreezeEvents(BOOL freeze) {
  // Freezes nest as a count: freeze, freeze, unfreeze leaves 1, so events stay silenced. An extra
  // unfreeze is held at 0.
  freezeEvents_ += freeze ? 1 : -1;
  if (freezeEvents_ < 0) freezeEvents_ = 0;
  return S_OK;
}

// ---- IViewObject2 ----

STDMETHODIMP TFormLarkdial::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds,
                                 LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!hdc || !bounds) return E_INVALIDARG;
  // The RECTL bounds are copied into a RECT, and the form paints itself into the host's DC in that
  // rectangle.
  RECT rc{bounds->left, bounds->top, bounds->right, bounds->bottom};
  formWindow_.Paint(hdc, rc);
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** p) {
  if (p) *p = nullptr;
  // S_FALSE means the control has no palette to offer.
  return S_FALSE;
}
STDMETHODIMP TFormLarkdial::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP TFormLarkdial::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP TFormLarkdial::SetAdvise(DWORD aspect, DWORD, IAdviseSink* sink) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  // Only one view sink is kept; each call replaces the previous one, and null clears it.
  viewSink_ = ComPtr<IAdviseSink>(sink);
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetAdvise(DWORD* aspect, DWORD* flags, IAdviseSink** sink) {
  if (aspect) *aspect = DVASPECT_CONTENT;
  if (flags) *flags = 0;
  if (sink) {
    *sink = viewSink_.Get();
    if (*sink) (*sink)->AddRef();
  }
  return S_OK;
}

STDMETHODIMP TFormLarkdial::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  // The target device is ignored; the answer is the stored HIMETRIC extent.
  return GetExtent(aspect, size);
}

// ---- Persistence: the control keeps no persistent properties ----

STDMETHODIMP TFormLarkdial::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FormLarkdial;
  return S_OK;
}
// S_FALSE: there is never unsaved state, which matches Save writing nothing and GetSizeMax
// reporting 0.
STDMETHODIMP TFormLarkdial::IsDirty() { return S_FALSE; }
STDMETHODIMP TFormLarkdial::Load(LPSTREAM) { return S_OK; }
STDMETHODIMP TFormLarkdial::Save(LPSTREAM, BOOL) { return S_OK; }
STDMETHODIMP TFormLarkdial::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = 0;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::InitNew() { return S_OK; }
STDMETHODIMP TFormLarkdial::Load(IPropertyBag*, IErrorLog*) { return S_OK; }
STDMETHODIMP TFormLarkdial::Save(IPropertyBag*, BOOL, BOOL) { return S_OK; }

}  // namespace lark
