// Drawing helpers shared by the layer's own controls (internal).
#pragma once
#include <windows.h>

#include <optional>

namespace lark::ui::detail {

// Answers WM_PAINT through an off-screen bitmap, so that a control that
// fills its background and then draws on it never flickers.
template <class Draw>
void PaintBuffered(HWND hwnd, Draw draw) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right > 0 ? rc.right : 1, rc.bottom > 0 ? rc.bottom : 1);
  if (mem && bmp) {
    HGDIOBJ old = SelectObject(mem, bmp);
    draw(mem);
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
  } else {
    draw(dc);
  }
  if (bmp) DeleteObject(bmp);
  if (mem) DeleteDC(mem);
  EndPaint(hwnd, &ps);
}

// The messages every control drawn by us answers alike, given the control's
// paint routine `draw(HDC)`: the background is never erased on its own (the
// paint fills it, and an erase before it would flicker), WM_PAINT goes
// through PaintBuffered, WM_PRINTCLIENT draws straight into the caller's DC,
// and new text is shown at once. Gives the answer when `msg` is one of them,
// nothing otherwise.
template <class Draw>
std::optional<LRESULT> ServePaint(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, Draw draw) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintBuffered(hwnd, draw);
      return 0;
    case WM_PRINTCLIENT:
      draw(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
  }
  return std::nullopt;
}

inline void Fill(HDC dc, const RECT& rc, COLORREF c) {
  SetBkColor(dc, c);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

// weight: 0..256 parts of `a`.
inline COLORREF Mix(COLORREF a, COLORREF b, int weight) {
  auto ch = [&](int sa, int sb) { return (sa * weight + sb * (256 - weight)) / 256; };
  return RGB(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)),
             ch(GetBValue(a), GetBValue(b)));
}

inline bool IsDark(COLORREF c) {
  return GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114 < 128000;
}

}  // namespace lark::ui::detail
