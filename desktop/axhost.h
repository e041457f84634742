// Hosts the telephony control (Larkdial.ocx, class FormLarkdial) in place on
// a window of ours and hands its OnLDEvent to a callback.
//
// The in-place site and the event sink are the desktop's shared container
// (olehost.h); this class adds finding the control and reading OnLDEvent.
//
// Contract
// - Single-threaded apartment: created, used and destroyed on the window
//   thread that runs the message loop; the control raises its events
//   synchronously on that thread, inside whatever call caused them.
// - The callback may call the control's methods; it must not destroy this
//   object. An exception from it is caught at the sink (no exception crosses
//   a COM method) and reported through the window layer's error reporter.
// - Destroy (or the destructor) disconnects the sink first, so no event
//   reaches a callback after it.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>

#include "Larkdial_h.h"
#include "desktop/olehost.h"

namespace lark::desktop {

class TLarkdialHost {
 public:
  using EventFn = std::function<void(long event, long iParam, const std::string& sParamUtf8)>;

  TLarkdialHost() = default;
  ~TLarkdialHost();
  TLarkdialHost(const TLarkdialHost&) = delete;
  TLarkdialHost& operator=(const TLarkdialHost&) = delete;

  // Creates the control by its class id (falling back to Larkdial.ocx in
  // the program's folder when it is not registered), activates it in place
  // on `parent` at `pos` (client pixels) and connects the event sink.
  HRESULT Create(HWND parent, const RECT& pos, EventFn onEvent);
  void Destroy();

  IFormLarkdial* get() const { return ctl_.Get(); }
  IFormLarkdial* operator->() const { return ctl_.Get(); }
  explicit operator bool() const { return bool(ctl_); }
  // The control's own window (a child of the parent), or nullptr.
  HWND Window() const;

 private:
  ComPtr<IFormLarkdial> ctl_;
  TOleHost host_;
};

}  // namespace lark::desktop
