/*
 * Creates the control's hidden popup form, paints its face and passes its mouse and keyboard input
 * to the owner's IFormWindowEvents. The face is the background colour with one centred caption,
 * scaled to whatever rectangle it is painted into. Create makes the label font after the window,
 * and the destructor destroys the window before deleting that font.
 */
#include "control/FormWindow.h"

#include <olectl.h>

#include "control/module.h"

namespace lark {

namespace {
constexpr wchar_t kFormClass[] = L"TFormLarkdial";
}  // namespace

TFormWindow::~TFormWindow() {
  Destroy();
  if (labelFont_) DeleteObject(labelFont_);
}

bool TFormWindow::Create() {
  ui::WindowArgs args;
  args.instance = ModuleInstance();
  args.className = kFormClass;
  args.title = "FormLarkdial";
  args.style = WS_POPUP | WS_CLIPCHILDREN;
  args.exStyle = WS_EX_TOOLWINDOW;
  args.x = args.y = 0;
  args.width = kWidth;
  args.height = kHeight;
  args.classStyle = CS_DBLCLKS;
  if (!ui::Window::Create(args)) return false;
  // MulDiv(14, 96, 72) rounds 18.67 up to 19, so the height is a fixed 19 pixels regardless of
  // screen DPI.
  labelFont_ = CreateFontW(-MulDiv(14, 96, 72), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           L"Arial Black");
  return true;
}

LRESULT TFormWindow::HandleMessage(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_ERASEBKGND:
      // Paint fills the whole client rectangle, so skipping the erase avoids flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd(), &ps);
      RECT rc;
      GetClientRect(hwnd(), &rc);
      Paint(dc, rc);
      EndPaint(hwnd(), &ps);
      events_.OnFormEvent(DISPID_EV_ONPAINT);
      return 0;
    }
    case WM_LBUTTONUP:
      events_.OnFormEvent(DISPID_EV_ONCLICK);
      return 0;
    case WM_LBUTTONDBLCLK:
      events_.OnFormEvent(DISPID_EV_ONDBLCLICK);
      return 0;
    case WM_LBUTTONDOWN:
      events_.OnFormMouseDown();
      return 0;
    case WM_CHAR: {
      short key = short(w);
      events_.OnFormKeyPress(key);
      // A handler that sets the key to 0 swallows it; otherwise the possibly changed key goes on.
      if (key == 0) return 0;
      return Default(msg, WPARAM(key), l);
    }
    case WM_SETTEXT: {
      LRESULT r = Default(msg, w, l);
      InvalidateRect(hwnd(), nullptr, FALSE);
      return r;
    }
  }
  return Default(msg, w, l);
}

void TFormWindow::Paint(HDC dc, const RECT& rc) const {
  COLORREF back = RGB(240, 240, 240);
  // If translation fails, the light grey default is kept.
  OleTranslateColor(color_, nullptr, &back);
  HBRUSH br = CreateSolidBrush(back);
  FillRect(dc, &rc, br);
  DeleteObject(br);
  // Label1: (21, 14), 173 x 30, centred, navy, Arial Black bold.
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // At double size (430 wide), the label spans x from 42 to 388.
  RECT lr{rc.left + MulDiv(21, w, kWidth), rc.top + MulDiv(14, h, kHeight),
          rc.left + MulDiv(21 + 173, w, kWidth), rc.top + MulDiv(14 + 30, h, kHeight)};
  HGDIOBJ old = SelectObject(dc, labelFont_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 128));
  DrawTextW(dc, L"Ostrevo Larkdial", -1, &lr, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  // Restoring the old font keeps labelFont_ from staying selected in the borrowed DC.
  SelectObject(dc, old);
}

}  // namespace lark
