// TFormWindow: the control's visible form (215 x 114 at 96 dpi), the window
// the container places in-place. It paints the control's face and turns
// mouse and keyboard input into the standard form events, which its owner,
// the COM shell, raises on the connection point.
//
// Contract: window thread only. Made hidden as a top-level tool window (no
// taskbar button while not embedded); the shell reparents it for in-place
// activation. Handlers of IFormWindowEvents must not throw.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include "common/ui/window.h"
#include "control/ids.h"

namespace lark {

class IFormWindowEvents {
 public:
  // Click, double click and paint (after painting).
  virtual void OnFormEvent(EventDispId id) noexcept = 0;
  // The key may be changed or cleared (0: swallowed) by the handler.
  virtual void OnFormKeyPress(short& key) noexcept = 0;
  // A click into an in-place active control asks for UI activation.
  virtual void OnFormMouseDown() noexcept = 0;

 protected:
  ~IFormWindowEvents() = default;
};

class TFormWindow final : public ui::Window {
 public:
  static constexpr int kWidth = 215, kHeight = 114;

  explicit TFormWindow(IFormWindowEvents& events) : events_(events) {}
  ~TFormWindow() override;

  // False when the window cannot be made.
  bool Create();

  // The background; an OLE colour (system colours allowed).
  void SetColor(OLE_COLOR color) { color_ = color; }
  // The face in `rc` of `dc`: the window's own painting and IViewObject::Draw.
  void Paint(HDC dc, const RECT& rc) const;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override;

 private:
  IFormWindowEvents& events_;
  OLE_COLOR color_ = 0x80000000 | COLOR_BTNFACE;
  HFONT labelFont_ = nullptr;
};

}  // namespace lark
