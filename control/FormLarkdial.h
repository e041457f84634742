// TFormLarkdial: the control object of Larkdial.ocx, as a COM shell.
//
// One object is one control's COM surface: the dual automation interface
// (its methods convert BSTRs and VARIANTs and forward to the core, its form
// properties are kept here), the connection point for IFormLarkdialEvents,
// class info, error info and the OLE embedding interfaces with the painted
// form window. The control's behaviour is TLarkdialCore's (LarkdialCore.h),
// which raises its events through ILarkdialHost. Everything runs on the
// thread that created the object (apartment model), so no field takes a
// lock.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <memory>
#include <string>

#include "Larkdial_h.h"
#include "common/win/com.h"
#include "control/FormWindow.h"
#include "control/LarkdialCore.h"

namespace lark {

// COM clients reach the object through the public bases. ILarkdialHost and IFormWindowEvents are
// private bases, so only the class itself can convert a pointer to them and hand it to the core or
// the form window.
class TFormLarkdial final : public IFormLarkdial,
                            public IProvideClassInfo2,
                            public ISupportErrorInfo,
                            public IConnectionPointContainer,
                            public IOleObject,
                            public IOleInPlaceObject,
                            public IOleInPlaceActiveObject,
                            public IOleControl,
                            public IViewObject2,
                            public IPersistStreamInit,
                            public IPersistPropertyBag,
                            private ILarkdialHost,
                            private IFormWindowEvents {
 public:
  // Creates the object and runs the creation steps; a failure comes back
  // as the result (E_FAIL), never as an exception.
  static HRESULT Create(IUnknown* outer, REFIID iid, void** ppv) noexcept;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
  // One counter, refs_, serves every interface base. It also serves the connection point, whose
  // AddRef and Release forward here.
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* n) override;
  STDMETHODIMP GetTypeInfo(UINT i, LCID, ITypeInfo** ti) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override;

  // IFormLarkdial: standard form properties
  STDMETHODIMP get_Visible(VARIANT_BOOL* v) override;
  STDMETHODIMP put_Visible(VARIANT_BOOL v) override;
  STDMETHODIMP get_AutoScroll(VARIANT_BOOL* v) override;
  STDMETHODIMP put_AutoScroll(VARIANT_BOOL v) override;
  STDMETHODIMP get_AutoSize(VARIANT_BOOL* v) override;
  STDMETHODIMP put_AutoSize(VARIANT_BOOL v) override;
  STDMETHODIMP get_AxBorderStyle(TxActiveFormBorderStyle* v) override;
  STDMETHODIMP put_AxBorderStyle(TxActiveFormBorderStyle v) override;
  STDMETHODIMP get_Caption(BSTR* v) override;
  STDMETHODIMP put_Caption(BSTR v) override;
  STDMETHODIMP get_Color(OLE_COLOR* v) override;
  STDMETHODIMP put_Color(OLE_COLOR v) override;
  STDMETHODIMP get_Font(IFontDisp** v) override;
  STDMETHODIMP put_Font(IFontDisp* v) override;
  STDMETHODIMP putref_Font(IFontDisp** v) override;
  STDMETHODIMP get_KeyPreview(VARIANT_BOOL* v) override;
  STDMETHODIMP put_KeyPreview(VARIANT_BOOL v) override;
  STDMETHODIMP get_PixelsPerInch(LONG* v) override;
  STDMETHODIMP put_PixelsPerInch(LONG v) override;
  STDMETHODIMP get_PrintScale(TxPrintScale* v) override;
  STDMETHODIMP put_PrintScale(TxPrintScale v) override;
  STDMETHODIMP get_Scaled(VARIANT_BOOL* v) override;
  STDMETHODIMP put_Scaled(VARIANT_BOOL v) override;
  // Active, AlignDisabled and VisibleDockClientCount are declared with getters only, so they are
  // read-only properties.
  STDMETHODIMP get_Active(VARIANT_BOOL* v) override;
  STDMETHODIMP get_DropTarget(VARIANT_BOOL* v) override;
  STDMETHODIMP put_DropTarget(VARIANT_BOOL v) override;
  STDMETHODIMP get_HelpFile(BSTR* v) override;
  STDMETHODIMP put_HelpFile(BSTR v) override;
  STDMETHODIMP get_ScreenSnap(VARIANT_BOOL* v) override;
  STDMETHODIMP put_ScreenSnap(VARIANT_BOOL v) override;
  STDMETHODIMP get_SnapBuffer(LONG* v) override;
  STDMETHODIMP put_SnapBuffer(LONG v) override;
  STDMETHODIMP get_DoubleBuffered(VARIANT_BOOL* v) override;
  STDMETHODIMP put_DoubleBuffered(VARIANT_BOOL v) override;
  STDMETHODIMP get_AlignDisabled(VARIANT_BOOL* v) override;
  STDMETHODIMP get_VisibleDockClientCount(LONG* v) override;
  STDMETHODIMP get_Enabled(VARIANT_BOOL* v) override;
  STDMETHODIMP put_Enabled(VARIANT_BOOL v) override;
  // IFormLarkdial: methods
  STDMETHODIMP SetLogin(LONG AppID, LONG AgentID, BSTR PWD, LONG* result) override;
  STDMETHODIMP SetLogout(LONG AgentID, LONG* result) override;
  STDMETHODIMP SetRingAlert(VARIANT RingAlert) override;
  STDMETHODIMP SetClientInfo(BSTR CompanyName, BSTR ClientName) override;
  STDMETHODIMP TestRun(LONG AgentID) override;
  STDMETHODIMP TestEvent(LONG TeleAction, BSTR sParam) override;
  STDMETHODIMP SetShowTrayicon(VARIANT_BOOL ShowTrayicon) override;
  STDMETHODIMP ShowForm(LONG FormID) override;
  STDMETHODIMP PartnerLogin(BSTR PartnerID, BSTR PartnerPSW, LONG AgentID, LONG* result) override;
  STDMETHODIMP SetSkinName(BSTR SkinName) override;
  STDMETHODIMP LoadSetup() override;

  // IProvideClassInfo2
  STDMETHODIMP GetClassInfo(ITypeInfo** ti) override;
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;
  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;
  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** e) override;
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** cp) override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override;
  STDMETHODIMP Close(DWORD) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override;
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override;
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT pos) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* clsid) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  // This is IOleObject's GetExtent. IViewObject2 declares a GetExtent with a different parameter
  // list below, so both overloads sit in the one class.
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override;
  // IOleWindow / IOleInPlaceObject / IOleInPlaceActiveObject
  STDMETHODIMP GetWindow(HWND* hwnd) override;
  // GetWindow and ContextSensitiveHelp are declared once. They serve both IOleInPlaceObject and
  // IOleInPlaceActiveObject, which inherit them from IOleWindow.
  STDMETHODIMP ContextSensitiveHelp(BOOL) override;
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override;
  STDMETHODIMP TranslateAccelerator(LPMSG) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL) override;
  STDMETHODIMP OnDocWindowActivate(BOOL) override;
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override;
  STDMETHODIMP EnableModeless(BOOL) override;
  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* ci) override;
  STDMETHODIMP OnMnemonic(MSG*) override;
  STDMETHODIMP OnAmbientPropertyChange(DISPID) override;
  STDMETHODIMP FreezeEvents(BOOL) override;
  // IViewObject2
  STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds,
                    LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
  STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override;
  STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override;
  STDMETHODIMP Unfreeze(DWORD) override;
  STDMETHODIMP SetAdvise(DWORD, DWORD, IAdviseSink*) override;
  STDMETHODIMP GetAdvise(DWORD*, DWORD*, IAdviseSink**) override;
  STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override;
  // IPersist / IPersistStreamInit / IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override;
  // Load and Save each appear twice: the stream overloads belong to IPersistStreamInit, the
  // property-bag overloads to IPersistPropertyBag.
  STDMETHODIMP Load(LPSTREAM) override;
  STDMETHODIMP Save(LPSTREAM, BOOL) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP Load(IPropertyBag*, IErrorLog*) override;
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override;

  // Returns the same handle as the private form(); this one is public for code outside the class.
  HWND FormWindow() const { return formWindow_.hwnd(); }

 private:
  // Constructor and destructor are private. Objects come into being only through Create and end
  // only from inside the class, so no caller can build one on the stack or delete it while COM
  // references remain.
  TFormLarkdial();
  ~TFormLarkdial();
  // ILarkdialHost: OnLDEvent on the connected sink (DISPID 209).
  void RaiseLDEvent(int event, int iParam, const std::string& sParam) noexcept override;
  // Always the IFormLarkdial base, so every call yields the same pointer for this object,
  // whichever base the caller started from.
  IUnknown* Identity() noexcept override { return static_cast<IFormLarkdial*>(this); }
  // IFormWindowEvents: the standard form events.
  void OnFormEvent(EventDispId id) noexcept override;
  // The key is passed by reference, so a change made here reaches the caller's variable.
  void OnFormKeyPress(short& key) noexcept override;
  void OnFormMouseDown() noexcept override;
  void FireStandard(DISPID id) noexcept;

  void ApplyBorderStyle();
  HRESULT ActivateInPlace(bool uiActivate, HWND parentHint, LPCRECT posHint);

  // Starts at one, so a new object already holds one reference that its creator must give back
  // with Release.
  LONG refs_ = 1;

  // The painted form; the window the container places in-place.
  TFormWindow formWindow_{*this};
  // formWindow_ is declared before core_, so C++ constructs it first and destroys it last. Keeping
  // that declaration order is what makes the core exist only while the form window does.
  HWND form() const { return formWindow_.hwnd(); }

  // Standard form properties without a window counterpart.
  bool autoScroll_ = false, autoSize_ = false, keyPreview_ = false, scaled_ = true;
  bool dropTarget_ = false, screenSnap_ = false, doubleBuffered_ = false;
  TxActiveFormBorderStyle borderStyle_ = afbNone;
  TxPrintScale printScale_ = poProportional;
  // Defaults are 96 pixels per inch and a snap buffer of 10; scaled_ starts on and the other flags
  // start off.
  LONG pixelsPerInch_ = 96, snapBuffer_ = 10;
  std::string helpFile_;
  // The high bit marks an OLE_COLOR as a system colour index rather than RGB. Here 0x80000000 |
  // COLOR_BTNFACE (15) is 0x8000000F, the button-face colour.
  OLE_COLOR color_ = 0x80000000 | COLOR_BTNFACE;
  ComPtr<IFont> font_;

  // Embedding.
  ComPtr<IOleClientSite> clientSite_;
  ComPtr<IOleInPlaceSite> inPlaceSite_;
  ComPtr<IOleAdviseHolder> adviseHolder_;
  ComPtr<IAdviseSink> viewSink_;
  // Two flags rather than one, because an OLE control can be in-place active without being UI
  // active.
  bool inPlaceActive_ = false, uiActive_ = false;
  // HIMETRIC units are hundredths of a millimetre, so 2540 is one inch. At 96 pixels per inch, 100
  // pixels are about 2646.
  SIZEL extent_{};  // HIMETRIC

  // The single connection point for IFormLarkdialEvents; its lifetime is
  // the control's.
  class EventPoint final : public IConnectionPoint {
   public:
    // Stores a back pointer without taking a reference. The point is a member of the control, so
    // it cannot outlive it, and its forwarding AddRef and Release keep the control alive for
    // clients holding the point.
    explicit EventPoint(TFormLarkdial* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** c) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** e) override;

   private:
    TFormLarkdial* owner_;
  };
  friend class EventPoint;
  // The EventPoint constructor only stores the pointer, so passing this while the control is still
  // being constructed calls nothing on it.
  EventPoint eventPoint_{this};

  // Events.
  ComPtr<IDispatch> FEvents;
  // Cookie for the sink in FEvents. With one pointer and one cookie, the control holds at most one
  // connected sink at a time.
  DWORD eventCookie_ = 0;
  int freezeEvents_ = 0;

  // The control's behaviour; made after the form window, gone before it.
  std::unique_ptr<TLarkdialCore> core_;
};

}  // namespace lark
