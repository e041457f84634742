/*
 * Implements the container side of OLE in-place embedding as one reference-counted object that
 * answers as client site, in-place site and in-place frame. A host creates the site with
 * NewInPlaceSite and hands it, with the control, to ActivateInPlace. It may move the site with
 * SetSiteRect. At teardown it calls DeactivateOleObject on the control and ReleaseSite on the
 * site. The site stores only the parent window and the control's rectangle, and answers each frame
 * and menu request with a fixed result.
 */
#include "common/win/olesite.h"

#include <ocidl.h>
#include <shlwapi.h>

#include <new>

namespace lark {

class TInPlaceSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
 public:
  HWND hwnd;
  RECT pos;
  // Starts at one: the reference NewInPlaceSite hands to its caller, dropped through ReleaseSite.
  LONG refs = 1;
  TInPlaceSite(HWND h, const RECT& p) : hwnd(h), pos(p) {}
  virtual ~TInPlaceSite() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    // IOleInPlaceUIWindow and IOleWindow are reached through a base that derives from them. The
    // MULTI entries name which base's pointer to return, because the class holds more than one
    // copy of those bases.
    static const QITAB table[] = {
        QITABENT(TInPlaceSite, IOleClientSite),
        QITABENT(TInPlaceSite, IOleInPlaceSite),
        QITABENT(TInPlaceSite, IOleInPlaceFrame),
        QITABENTMULTI(TInPlaceSite, IOleInPlaceUIWindow, IOleInPlaceFrame),
        QITABENTMULTI(TInPlaceSite, IOleWindow, IOleInPlaceSite),
        {nullptr, 0},
    };
    return QISearch(this, table, iid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG r = InterlockedDecrement(&refs);
    // The object was made with new in NewInPlaceSite, so the last Release deletes it. The count is
    // returned from the local r, because the member is gone after delete.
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
  // IOleWindow (shared by the in-place site and the frame)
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
    *f = this;
    // The frame pointer is an out parameter, so it carries its own reference for the control to
    // release.
    AddRef();
    *d = nullptr;
    *p = pos;
    *c = pos;
    if (fi) {
      fi->fMDIApp = FALSE;
      // The frame window reported is the top-level window containing hwnd, not hwnd itself.
      fi->hwndFrame = GetAncestor(hwnd, GA_ROOT);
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
    // The rectangle is only recorded, so that the next GetWindowContext reports it.
    pos = *r;
    return S_OK;
  }
  // IOleInPlaceUIWindow / IOleInPlaceFrame: our windows never merge menus,
  // tool space or accelerators with an embedded control.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE means the frame translated nothing, so the message stays with the control.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
};

TInPlaceSite* NewInPlaceSite(HWND window, const RECT& pos) { return new (std::nothrow) TInPlaceSite(window, pos); }

IOleClientSite* ClientSiteOf(TInPlaceSite* site) { return static_cast<IOleClientSite*>(site); }

void SetSiteRect(TInPlaceSite* site, const RECT& pos) {
  if (site) site->pos = pos;
}

ULONG ReleaseSite(TInPlaceSite* site) { return site ? site->Release() : 0; }

HRESULT ActivateInPlace(IOleObject* control, TInPlaceSite* site, HWND window, const RECT& pos) {
  if (!control || !site) return E_POINTER;
  site->pos = pos;
  // The site is set before InitNew, so a control that reads its site while initialising finds it.
  control->SetClientSite(ClientSiteOf(site));
  IPersistStreamInit* psi = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi)))) {
    psi->InitNew();
    psi->Release();
  }
  RECT r = pos;
  // Only DoVerb's result reaches the caller; SetClientSite and InitNew results are not passed on.
  return control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, ClientSiteOf(site), 0, window, &r);
}

void DeactivateOleObject(IOleObject* control) {
  if (!control) return;
  control->Close(OLECLOSE_NOSAVE);
  // Close runs first, while the site is still set, so the control can still reach its site while
  // it closes.
  control->SetClientSite(nullptr);
}

}  // namespace lark
