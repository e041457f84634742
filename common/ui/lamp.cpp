/*
 * Draws a round state lamp as a child window: a filled circle with a darker rim and a lighter
 * highlight, dim when off and, while blinking, alternating with a second colour or the dim shade.
 * Each setter stores its value and calls Restart, which resets the blink phase, runs the timer
 * only while the lamp is on and blinking and the window exists, and repaints. WM_CREATE calls
 * Restart so that settings made before creation take effect.
 */
#include "common/ui/lamp.h"

#include <algorithm>

#include "common/ui/paint.h"

namespace lark::ui {

bool Lamp::Create(HINSTANCE instance, HWND parent, UINT id, const RECT& box, DWORD style) {
  return Window::Create(WindowArgs::Child(instance, L"LarkdialLamp", parent, id, box, style));
}

void Lamp::SetColors(COLORREF color, std::optional<COLORREF> second) {
  color_ = color;
  second_ = second;
  Restart();
}

void Lamp::SetBlink(bool blink, UINT intervalMs) {
  blink_ = blink;
  // An interval of 0 falls back to 500 ms.
  interval_ = intervalMs ? intervalMs : 500;
  Restart();
}

void Lamp::SetOn(bool on) {
  on_ = on;
  Restart();
}

void Lamp::SetBackColor(COLORREF back) {
  back_ = back;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, FALSE);
}

COLORREF Lamp::ShownColor() const {
  // The unlit shade; it is also the blink's second colour when none was given.
  const COLORREF dark = detail::Mix(color_, RGB(0, 0, 0), 64);
  if (!on_) return dark;
  if (blink_ && phase_) return second_ ? *second_ : dark;
  return color_;
}

// Every change starts the blink over from the first colour, so a new state
// shows at once.
void Lamp::Restart() {
  phase_ = false;
  timer_.Stop();
  if (hwnd()) {
    if (on_ && blink_) {
      timer_.Start(hwnd(), interval_, [this] {
        phase_ = !phase_;
        InvalidateRect(hwnd(), nullptr, FALSE);
      });
    }
    InvalidateRect(hwnd(), nullptr, FALSE);
  }
}

void Lamp::Paint(HDC dc) {
  RECT rc;
  GetClientRect(hwnd(), &rc);
  detail::Fill(dc, rc, back_);
  // Diameter from the shorter client side, at least 4: a 20×16 client gives d = 15, x = 2, y = 0.
  const int d = std::max(4, int(std::min(rc.right, rc.bottom)) - 1);
  const int x = (rc.right - d) / 2, y = (rc.bottom - d) / 2;
  const COLORREF c = ShownColor();

  HBRUSH body = CreateSolidBrush(c);
  HPEN rim = CreatePen(PS_SOLID, 1, detail::Mix(c, RGB(0, 0, 0), 150));
  HGDIOBJ ob = SelectObject(dc, body), op = SelectObject(dc, rim);
  Ellipse(dc, x, y, x + d, y + d);
  // A small highlight towards the top left gives the lamp its roundness.
  HBRUSH shine = CreateSolidBrush(detail::Mix(c, RGB(255, 255, 255), 110));
  SelectObject(dc, shine);
  SelectObject(dc, GetStockObject(NULL_PEN));
  const int s = std::max(2, d / 3);
  Ellipse(dc, x + d / 5, y + d / 5, x + d / 5 + s, y + d / 5 + s);
  // The old objects go back into the DC first, because GDI objects still selected into a DC cannot
  // be deleted.
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(body);
  DeleteObject(rim);
  DeleteObject(shine);
}

LRESULT Lamp::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (auto r = detail::ServePaint(hwnd(), msg, wp, lp, [this](HDC dc) { Paint(dc); })) return *r;
  switch (msg) {
    case WM_CREATE:
      Restart();
      break;
    case WM_DESTROY:
      // Stops the blink timer so its callback does not run after the window is gone.
      timer_.Stop();
      break;
  }
  return Default(msg, wp, lp);
}

}  // namespace lark::ui
