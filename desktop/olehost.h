// One in-place container for the OLE controls that the desktop program
// embeds: the telephony control and the web browser. Both need the same
// three things from us: a client site that activates them in place on a
// window of ours, an event sink on their outgoing dispatch interface, and
// an orderly end (sink disconnected first, so no event reaches an owner
// that is going away).
//
// One owner object with one small class per COM role: the site (the
// in-place site that every host of ours uses, win/olesite.h) and the sink
// (IDispatch answering for the events interface).
//
// Contract
// - Single-threaded apartment: created, used and destroyed on the window
//   thread that runs the message loop; events arrive synchronously on it.
// - The invoke handler may call the control; it must not destroy this
//   object. An exception from it is caught at the sink (no exception
//   crosses a COM method) and reported through the window layer.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <functional>

#include "common/win/com.h"
#include "common/win/olesite.h"
#include <string>

namespace lark::desktop {

class TOleHost {
 public:
  // Gets every call of the events interface; its result is the call's.
  using InvokeFn = std::function<HRESULT(DISPID id, DISPPARAMS* params)>;

  TOleHost() = default;
  ~TOleHost();
  TOleHost(const TOleHost&) = delete;
  TOleHost& operator=(const TOleHost&) = delete;

  // Connects the sink to `events` (when not GUID_NULL), then activates the
  // control in place on `parent` at `pos` (client pixels). The host keeps
  // its own reference to the control; on failure everything is undone.
  HRESULT Attach(IUnknown* control, HWND parent, const RECT& pos, REFIID events, InvokeFn onInvoke);
  // Disconnects the sink, closes the control and lets it go. Safe to repeat.
  void Detach();

  IUnknown* Control() const { return unk_.Get(); }
  // The control's own window (a child of the parent), or nullptr.
  HWND Window() const;
  // Moves and sizes the control in its parent's client area.
  void SetBounds(const RECT& pos);

 private:
  struct Sink;
  ComPtr<IUnknown> unk_;
  ComPtr<IOleObject> obj_;
  TInPlaceSite* site_ = nullptr;
  Sink* sink_ = nullptr;
  IID events_{};
  DWORD cookie_ = 0;
};

// A VARIANT argument (by value or by reference) as an integer or as UTF-8.
bool VariantArgLong(const VARIANT& v, long& out);
bool VariantArgString(const VARIANT& v, std::string& out);

}  // namespace lark::desktop
