// The COM shell's own work: creation and destruction around the core, the
// events it raises on the connection point (OnLDEvent and the standard form
// events), the automation methods, which convert and forward to the core,
// and the standard form properties.
#include <windows.h>
#include <olectl.h>

#include <memory>

#include "common/core/strformat.h"
#include "common/win/encoding.h"
#include "common/win/txtlog_win.h"
#include "control/FormLarkdial.h"
#include "control/ids.h"
#include "control/module.h"

namespace lark {

namespace {

// Converts any VARIANT that VariantChangeType can coerce to VT_BOOL, so an integer 5 gives true
// and 0 gives false. On failure it returns FALSE and leaves out unchanged. The VT_BOOL temporary
// owns nothing, so it needs no VariantClear.
BOOL VariantToBool(const VARIANT& v, bool& out) {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_BOOL))) return FALSE;
  out = V_BOOL(&t) != VARIANT_FALSE;
  return TRUE;
}

VARIANT_BOOL VB(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

// ---- creation ----

HRESULT TFormLarkdial::Create(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  // The COM creation contract: a null ppv is refused, and a failing call always leaves *ppv null.
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Aggregation is refused because QueryInterface answers only for this object and has no outer
  // unknown to delegate to.
  if (outer) return CLASS_E_NOAGGREGATION;
  // The new object's first reference, owned from the start: a failed
  // creation step lets it go on every path.
  ComPtr<IFormLarkdial> held;
  try {
    auto* obj = new TFormLarkdial();
    // The second argument takes over the reference the object was created with instead of adding
    // one, so if the next line throws, held releases the object and the destructor runs with core_
    // still null.
    held = ComPtr<IFormLarkdial>(obj, false);
    // The core is built after the shell and is given the shell as its host, so the core can raise
    // events through RaiseLDEvent from its first moment.
    obj->core_ = std::make_unique<TLarkdialCore>(static_cast<ILarkdialHost&>(*obj));
  } catch (const std::exception& e) {
    OutputDebugStringA(e.what());
    return E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
  // QueryInterface adds its own reference, and held drops the creation reference on return. On an
  // unknown iid this destroys the object and *ppv stays null.
  return held->QueryInterface(iid, ppv);
}

TFormLarkdial::TFormLarkdial() {
  // The screen's vertical DPI converts the form's pixel size to HIMETRIC, the unit of the OLE
  // extent.
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  // HIMETRIC is hundredths of a millimetre and an inch is 2540 of them. A 96-pixel width at 96 dpi
  // gives 2540.
  extent_.cx = MulDiv(TFormWindow::kWidth, 2540, dpi);
  extent_.cy = MulDiv(TFormWindow::kHeight, 2540, dpi);
  // Throwing here makes Create return E_FAIL. ModuleLock has not run yet, so the lock count stays
  // balanced.
  if (!formWindow_.Create()) throw ComError("cannot create the control's windows");
  formWindow_.SetColor(color_);
  // The FONTDESC size is a CY, fixed point with four decimals, so 80000 is 8 points.
  FONTDESC fd{sizeof fd, const_cast<LPOLESTR>(L"Tahoma"), {80000, 0}, FW_NORMAL, DEFAULT_CHARSET,
              FALSE, FALSE, FALSE};
  // The result is not checked, so font_ may stay empty. get_Font then answers a null font with
  // S_OK, and put_Font can still set one later.
  OleCreateFontIndirect(&fd, IID_IFont, reinterpret_cast<void**>(font_.Put()));
  // Last: a constructor that throws never runs the destructor's unlock.
  ModuleLock();
}

// ---- destruction ----

TFormLarkdial::~TFormLarkdial() {
  // The core is told first. The host then hears OnDestroy while its sink is still connected, and
  // only after that is the core destroyed.
  if (core_) core_->BeginClose();
  if (FEvents) FireStandard(DISPID_EV_ONDESTROY);
  core_.reset();
  // Each Reset releases a reference held by foreign code that may call back or throw. Whatever
  // they do, the window is still destroyed and the module unlocked.
  try {
    FEvents.Reset();
    clientSite_.Reset();
    inPlaceSite_.Reset();
    adviseHolder_.Reset();
    viewSink_.Reset();
    font_.Reset();
  } catch (...) {
  }
  formWindow_.Destroy();
  // This pairs with the ModuleLock at the end of the constructor.
  ModuleUnlock();
}

// ---- events ----

void TFormLarkdial::RaiseLDEvent(int event, int iParam, const std::string& sParam) noexcept {
  // Events are only logged as errors and never reported to the caller, so the core can fire them
  // from anywhere without handling failure.
  if (!FEvents) return;
  try {
    if (DetailLog()) WriteDetailLog(Format("FireEvt %d %d %s", event, iParam, sParam.c_str()));
    // Unadvise clears FEvents, so this copy keeps the sink alive until Invoke returns.
    ComPtr<IDispatch> sink = FEvents;  // the handler may disconnect
    // The handler sees (event, iParam, sParam): event sits in args[2], iParam in args[1] and the
    // string in args[0].
    VARIANT args[3];
    // Positional arguments go in reverse order.
    VariantInit(&args[2]);
    V_VT(&args[2]) = VT_I4;
    V_I4(&args[2]) = event;
    VariantInit(&args[1]);
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = iParam;
    VariantInit(&args[0]);
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = Utf8ToBstr(sParam);
    // The call has three positional arguments and no named ones.
    DISPPARAMS dp{args, nullptr, 3, 0};
    EXCEPINFO ex{};
    UINT argErr = 0;
    HRESULT hr = sink->Invoke(DISPID_EV_ONLDEVENT, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp,
                              nullptr, &ex, &argErr);
    // Only the BSTR argument owns memory; the two VT_I4 arguments need no clearing.
    VariantClear(&args[0]);
    // The exception's texts are ours now, whatever the result.
    const UniqueBstr description(ex.bstrDescription), source(ex.bstrSource), helpFile(ex.bstrHelpFile);
    // If the handler raised an exception with a description, its own text is logged; any other
    // failure is logged through HResultMessage.
    if (FAILED(hr)) {
      std::string msg;
      if (hr == DISP_E_EXCEPTION && description.get()) msg = description.utf8();
      else msg = HResultMessage(hr);
      WriteLog("FireEvt err:" + msg);
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("FireEvt err:") + e.what());
  } catch (...) {
    WriteLog("FireEvt err:");
  }
}

void TFormLarkdial::FireStandard(DISPID id) noexcept {
  // A nonzero freezeEvents_ count, set through IOleControl::FreezeEvents, silences the standard
  // form events. The result of Invoke is ignored.
  if (!FEvents || freezeEvents_) return;
  ComPtr<IDispatch> sink = FEvents;
  DISPPARAMS dp{nullptr, nullptr, 0, 0};
  sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr);
}

void TFormLarkdial::OnFormEvent(EventDispId id) noexcept { FireStandard(id); }

void TFormLarkdial::OnFormMouseDown() noexcept {
  // A click on a control that is in place but not UI-active makes it UI-active. The null hints do
  // not matter, because the window is already placed in its container.
  if (inPlaceActive_ && !uiActive_) ActivateInPlace(true, nullptr, nullptr);
}

void TFormLarkdial::OnFormKeyPress(short& key) noexcept {
  if (!FEvents || freezeEvents_) return;
  ComPtr<IDispatch> sink = FEvents;
  VARIANT arg;
  VariantInit(&arg);
  // The argument is passed by reference to the caller's key, so a handler that changes or zeroes
  // the key changes what the form goes on to process.
  V_VT(&arg) = VT_I2 | VT_BYREF;
  V_I2REF(&arg) = &key;
  DISPPARAMS dp{&arg, nullptr, 1, 0};
  sink->Invoke(DISPID_EV_ONKEYPRESS, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr,
               nullptr);
}

// ---- automation methods: converted and forwarded ----

STDMETHODIMP TFormLarkdial::SetLogin(LONG AppID, LONG AgentID, BSTR PWD, LONG* result) {
  // The output is zeroed before the call, so a failing or throwing core leaves 0 in it; it is
  // written only when the core returns.
  if (result) *result = 0;
  return ComBoundary(IID_IFormLarkdial, [&] {
    const LONG r = core_->Login(AppID, AgentID, BstrToUtf8(PWD));
    if (result) *result = r;
  });
}

STDMETHODIMP TFormLarkdial::PartnerLogin(BSTR PartnerID, BSTR PartnerPSW, LONG AgentID, LONG* result) {
  if (result) *result = 0;
  return ComBoundary(IID_IFormLarkdial, [&] {
    const LONG r = core_->PartnerLogin(BstrToUtf8(PartnerID), BstrToUtf8(PartnerPSW), AgentID);
    if (result) *result = r;
  });
}

STDMETHODIMP TFormLarkdial::SetLogout(LONG AgentID, LONG* result) {
  if (result) *result = 0;
  return ComBoundary(IID_IFormLarkdial, [&] {
    const LONG r = core_->Logout(AgentID);
    if (result) *result = r;
  });
}

STDMETHODIMP TFormLarkdial::TestRun(LONG) {
  // The LONG argument is ignored.
  return ComBoundary(IID_IFormLarkdial, [&] { core_->TestRun(); });
}

STDMETHODIMP TFormLarkdial::TestEvent(LONG TeleAction, BSTR sParam) {
  return ComBoundary(IID_IFormLarkdial, [&] { core_->TestEvent(TeleAction, BstrToUtf8(sParam)); });
}

STDMETHODIMP TFormLarkdial::SetRingAlert(VARIANT RingAlert) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    bool on = false;
    // The check happens inside ComBoundary, so a value that cannot convert, such as an object,
    // comes back as an error from this method instead of throwing across COM.
    if (!VariantToBool(RingAlert, on)) throw ComError("SetRingAlert: the value is not a Boolean");
    core_->SetRingAlert(on);
  });
}

STDMETHODIMP TFormLarkdial::SetClientInfo(BSTR CompanyName, BSTR ClientName) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    core_->SetClientInfo(BstrToUtf8(CompanyName), BstrToUtf8(ClientName));
  });
}

STDMETHODIMP TFormLarkdial::SetShowTrayicon(VARIANT_BOOL show) {
  // Any nonzero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
  return ComBoundary(IID_IFormLarkdial, [&] { core_->SetShowTrayIcon(show != VARIANT_FALSE); });
}

STDMETHODIMP TFormLarkdial::ShowForm(LONG FormID) {
  return ComBoundary(IID_IFormLarkdial, [&] {
    // Only the line-settings form id does anything. Any other id returns success without effect.
    if (FormID == call::form::kLineSettings) core_->ShowSetup();
  });
}

STDMETHODIMP TFormLarkdial::SetSkinName(BSTR SkinName) {
  return ComBoundary(IID_IFormLarkdial, [&] { core_->SetSkinName(BstrToUtf8(SkinName)); });
}

STDMETHODIMP TFormLarkdial::LoadSetup() {
  return ComBoundary(IID_IFormLarkdial, [&] { core_->LoadLineSettings(); });
}

// ---- standard form properties ----

#define LARK_CHECK_PTR(p) \
  if (!(p)) return E_POINTER

// Form properties kept as values: nothing in the window depends on them.
#define LARK_STORED_BOOL_PROPERTY(Name, field)                 \
  STDMETHODIMP TFormLarkdial::get_##Name(VARIANT_BOOL* v) {    \
    LARK_CHECK_PTR(v);                                          \
    *v = VB(field);                                             \
    return S_OK;                                                \
  }                                                             \
  STDMETHODIMP TFormLarkdial::put_##Name(VARIANT_BOOL v) {      \
    field = v != 0;                                             \
    return S_OK;                                                \
  }

STDMETHODIMP TFormLarkdial::get_Visible(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  // The form's own flag: a shown control in a container not shown yet is
  // still visible to its host.
  *v = VB(form() && (GetWindowLongPtrW(form(), GWL_STYLE) & WS_VISIBLE));
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_Visible(VARIANT_BOOL v) {
  // SW_SHOWNA shows the form without taking activation from the host. Without a window the call is
  // accepted and does nothing.
  if (form()) ShowWindow(form(), v ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(AutoScroll, autoScroll_)
LARK_STORED_BOOL_PROPERTY(AutoSize, autoSize_)
STDMETHODIMP TFormLarkdial::get_AxBorderStyle(TxActiveFormBorderStyle* v) {
  LARK_CHECK_PTR(v);
  *v = borderStyle_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_AxBorderStyle(TxActiveFormBorderStyle v) {
  // This is a range check against the first and last enumerators, so the stored value is always
  // one that ApplyBorderStyle's switch knows.
  if (v < afbNone || v > afbRaised) return E_INVALIDARG;
  borderStyle_ = v;
  ApplyBorderStyle();
  return S_OK;
}

void TFormLarkdial::ApplyBorderStyle() {
  if (!form()) return;
  // All border bits are cleared first, so switching between styles never leaves the previous
  // style's bits behind; afbNone keeps them all cleared.
  LONG_PTR style = GetWindowLongPtrW(form(), GWL_STYLE) & ~WS_BORDER;
  LONG_PTR ex = GetWindowLongPtrW(form(), GWL_EXSTYLE) & ~(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME);
  switch (borderStyle_) {
    case afbSingle: style |= WS_BORDER; break;
    case afbSunken: ex |= WS_EX_CLIENTEDGE; break;
    case afbRaised: ex |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE; break;
    default: break;
  }
  SetWindowLongPtrW(form(), GWL_STYLE, style);
  SetWindowLongPtrW(form(), GWL_EXSTYLE, ex);
  // Windows caches the frame, and SWP_FRAMECHANGED makes it recompute the non-client area so the
  // new border shows without moving or resizing the window.
  SetWindowPos(form(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

STDMETHODIMP TFormLarkdial::get_Caption(BSTR* v) {
  LARK_CHECK_PTR(v);
  int n = form() ? GetWindowTextLengthW(form()) : 0;
  // The extra character holds GetWindowTextW's terminator. The BSTR is built from n characters, so
  // it excludes that terminator, and a missing window gives an empty string.
  std::wstring w(n + 1, L'\0');
  if (n) GetWindowTextW(form(), &w[0], n + 1);
  *v = SysAllocStringLen(w.c_str(), UINT(n));
  return *v ? S_OK : E_OUTOFMEMORY;
}
STDMETHODIMP TFormLarkdial::put_Caption(BSTR v) {
  if (form()) SetWindowTextW(form(), v ? v : L"");
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_Color(OLE_COLOR* v) {
  LARK_CHECK_PTR(v);
  *v = color_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_Color(OLE_COLOR v) {
  COLORREF c;
  // OleTranslateColor checks that the value is a valid RGB or system colour index. The
  // untranslated OLE_COLOR is what gets stored and handed to the form window.
  if (FAILED(OleTranslateColor(v, nullptr, &c))) return CTL_E_INVALIDPROPERTYVALUE;
  color_ = v;
  formWindow_.SetColor(v);
  if (form()) InvalidateRect(form(), nullptr, TRUE);
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_Font(IFontDisp** v) {
  LARK_CHECK_PTR(v);
  *v = nullptr;
  if (!font_) return S_OK;
  return font_->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(v));
}
STDMETHODIMP TFormLarkdial::put_Font(IFontDisp* v) {
  if (!v) return E_POINTER;
  ComPtr<IFont> f;
  // Any font object reachable as IFont is accepted; anything else is E_INVALIDARG.
  if (FAILED(v->QueryInterface(IID_IFont, reinterpret_cast<void**>(f.Put())))) return E_INVALIDARG;
  // Like a form's font property: the value is copied, not shared.
  ComPtr<IFont> copy;
  if (FAILED(f->Clone(copy.Put()))) return E_FAIL;
  font_ = copy;
  if (form()) {
    HFONT hf = nullptr;
    // The HFONT belongs to font_, which the control keeps, so the window's font stays valid until
    // the next assignment. TRUE asks for a redraw.
    if (SUCCEEDED(font_->get_hFont(&hf))) SendMessageW(form(), WM_SETFONT, WPARAM(hf), TRUE);
  }
  return S_OK;
}
STDMETHODIMP TFormLarkdial::putref_Font(IFontDisp** v) {
  if (!v) return E_POINTER;
  // By-reference assignment goes through put_Font, so the font is cloned here too.
  return put_Font(*v);
}
LARK_STORED_BOOL_PROPERTY(KeyPreview, keyPreview_)
STDMETHODIMP TFormLarkdial::get_PixelsPerInch(LONG* v) {
  LARK_CHECK_PTR(v);
  *v = pixelsPerInch_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_PixelsPerInch(LONG v) {
  // Zero or negative values are refused. Any positive value is only stored and rescales nothing.
  if (v <= 0) return E_INVALIDARG;
  pixelsPerInch_ = v;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_PrintScale(TxPrintScale* v) {
  LARK_CHECK_PTR(v);
  *v = printScale_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_PrintScale(TxPrintScale v) {
  // This is a range check against the enum's first and last members.
  if (v < poNone || v > poPrintToFit) return E_INVALIDARG;
  printScale_ = v;
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(Scaled, scaled_)
STDMETHODIMP TFormLarkdial::get_Active(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  HWND f = GetFocus();
  *v = VB(form() && f && (f == form() || IsChild(form(), f)));
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(DropTarget, dropTarget_)
STDMETHODIMP TFormLarkdial::get_HelpFile(BSTR* v) {
  LARK_CHECK_PTR(v);
  *v = Utf8ToBstr(helpFile_);
  return *v ? S_OK : E_OUTOFMEMORY;
}
STDMETHODIMP TFormLarkdial::put_HelpFile(BSTR v) {
  // The help file name is kept as UTF-8 and converted back to a BSTR on every read.
  helpFile_ = BstrToUtf8(v);
  return S_OK;
}
LARK_STORED_BOOL_PROPERTY(ScreenSnap, screenSnap_)
STDMETHODIMP TFormLarkdial::get_SnapBuffer(LONG* v) {
  LARK_CHECK_PTR(v);
  *v = snapBuffer_;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_SnapBuffer(LONG v) {
  // Any value is stored, with no range check.
  snapBuffer_ = v;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_DoubleBuffered(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  *v = VB(doubleBuffered_);
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_DoubleBuffered(VARIANT_BOOL v) {
  doubleBuffered_ = v != 0;
  if (form()) {
    LONG_PTR ex = GetWindowLongPtrW(form(), GWL_EXSTYLE);
    // WS_EX_COMPOSITED makes Windows paint the form and its children through an off-screen buffer.
    SetWindowLongPtrW(form(), GWL_EXSTYLE, doubleBuffered_ ? (ex | WS_EX_COMPOSITED) : (ex & ~WS_EX_COMPOSITED));
  }
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_AlignDisabled(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  *v = VARIANT_FALSE;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_VisibleDockClientCount(LONG* v) {
  LARK_CHECK_PTR(v);
  *v = 0;
  return S_OK;
}
STDMETHODIMP TFormLarkdial::get_Enabled(VARIANT_BOOL* v) {
  LARK_CHECK_PTR(v);
  *v = VB(form() && IsWindowEnabled(form()));
  return S_OK;
}
STDMETHODIMP TFormLarkdial::put_Enabled(VARIANT_BOOL v) {
  // EnableWindow also disables every child control of the form.
  if (form()) EnableWindow(form(), v ? TRUE : FALSE);
  return S_OK;
}

}  // namespace lark
