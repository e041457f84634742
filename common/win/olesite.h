// The in-place client site that every ActiveX host of ours gives its
// control: the desktop program (the telephony control and the web browser),
// the demo host and the test host. One COM object implementing
// IOleClientSite, IOleInPlaceSite and a do-nothing IOleInPlaceFrame (some
// controls insist on a frame in GetWindowContext). It does not answer for
// IDispatch: controls then take their ambient properties' defaults, and
// ambient queries can never be mistaken for a host's events.
//
// Single-threaded apartment, window thread. Reference counted like any COM
// object; the creator holds the first reference.
#pragma once
#include <windows.h>
#include <ole2.h>

namespace lark {

class TInPlaceSite;

// A new site on `window` (the control's parent) with the control's
// rectangle in its client area; nullptr only when out of memory.
TInPlaceSite* NewInPlaceSite(HWND window, const RECT& pos);
IOleClientSite* ClientSiteOf(TInPlaceSite* site);
void SetSiteRect(TInPlaceSite* site, const RECT& pos);
ULONG ReleaseSite(TInPlaceSite* site);

// Activates `control` in place on `window` at `pos` through `site`: sets
// the client site, initialises a fresh state and asks for in-place
// activation. The site stays set on success (undo with DeactivateOleObject).
HRESULT ActivateInPlace(IOleObject* control, TInPlaceSite* site, HWND window, const RECT& pos);
// Closes the control without saving and takes its client site away.
void DeactivateOleObject(IOleObject* control);

}  // namespace lark
