/*
 * Draws the window text as a row of seven-segment cells scaled to the client height. MetricsFor
 * derives every size from that height, and WidthOf gives each glyph's advance. Paint reads the
 * text back, keeps the longest tail of glyphs that fits, places it by the alignment and draws each
 * glyph: polygons through DrawCell, or small squares through DrawDot. SetColors and SetAlign only
 * store their values and invalidate, so every change reaches the screen through the next paint.
 */
#include "common/ui/led.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/ui/core/segments.h"
#include "common/ui/paint.h"
#include "common/win/encoding.h"

namespace lark::ui {
namespace {

// Pixel sizes of one layout, all derived from the client height; narrowW is the advance of a colon
// or dot.
struct Metrics {
  int cellW, cellH, gap, thick, narrowW;
};

// Example: a client 40 pixels high gives cellH 36, cellW 19, thick 4, gap 5 and narrowW 8. The
// floors keep very small windows drawable.
Metrics MetricsFor(const RECT& rc) {
  Metrics m{};
  m.cellH = std::max(7, int(rc.bottom - rc.top) - 4);
  m.cellW = std::max(5, m.cellH * 11 / 20);
  m.thick = std::max(2, m.cellH / 9);
  m.gap = std::max(2, m.cellH / 7);
  m.narrowW = m.thick * 2;
  return m;
}

int WidthOf(const LedGlyph& g, const Metrics& m) {
  return g.shape == GlyphShape::Cell ? m.cellW : m.narrowW;
}

// A flat hexagon with pointed ends, half the thickness above and below the centre line, so
// neighbouring segments meet at mitred corners.
void HSeg(std::vector<POINT>& p, int xl, int xr, int yc, int t) {
  int h = t / 2;
  p = {{xl, yc}, {xl + h, yc - h}, {xr - h, yc - h}, {xr, yc}, {xr - h, yc + h}, {xl + h, yc + h}};
}
void VSeg(std::vector<POINT>& p, int xc, int yt, int yb, int t) {
  int h = t / 2;
  p = {{xc, yt}, {xc + h, yt + h}, {xc + h, yb - h}, {xc, yb}, {xc - h, yb - h}, {xc - h, yt + h}};
}

void DrawCell(HDC dc, int x0, int y0, const Metrics& m, uint8_t lit, HBRUSH on, HBRUSH off) {
  const int t = m.thick;
  const int l = x0 + t / 2, r = x0 + m.cellW - t / 2;
  const int top = y0 + t / 2, mid = y0 + m.cellH / 2, bot = y0 + m.cellH - t / 2;
  std::vector<POINT> p;
  // Each segment first builds its polygon in `p`, then fills it with the lit or the unlit brush.
  // The 1-pixel insets leave a visible seam between segments.
  for (int s = 0; s < 7; ++s) {
    switch (1 << s) {
      case kSegA: HSeg(p, l + 1, r - 1, top, t); break;
      case kSegB: VSeg(p, r, top + 1, mid - 1, t); break;
      case kSegC: VSeg(p, r, mid + 1, bot - 1, t); break;
      case kSegD: HSeg(p, l + 1, r - 1, bot, t); break;
      case kSegE: VSeg(p, l, mid + 1, bot - 1, t); break;
      case kSegF: VSeg(p, l, top + 1, mid - 1, t); break;
      case kSegG: HSeg(p, l + 1, r - 1, mid, t); break;
    }
    HBRUSH b = (lit & (1 << s)) ? on : off;
    // No unlit brush means unlit segments are skipped, leaving the background showing.
    if (!b) continue;
    SelectObject(dc, b);
    Polygon(dc, p.data(), int(p.size()));
  }
}

void DrawDot(HDC dc, int x, int y, int size, HBRUSH b) {
  RECT r{x, y, x + size, y + size};
  FillRect(dc, &r, b);
}

}  // namespace

bool LedDisplay::Create(HINSTANCE instance, HWND parent, UINT id, const RECT& box, DWORD style) {
  return Window::Create(WindowArgs::Child(instance, L"LarkdialLed", parent, id, box, style));
}

// Goes through the window text, so the WM_SETTEXT handling in HandleMessage repaints.
void LedDisplay::SetText(std::string_view text) { SetWindowTextW(hwnd(), Utf8ToWide(text).c_str()); }

std::string LedDisplay::Text() const {
  int n = GetWindowTextLengthW(hwnd());
  std::wstring w(size_t(n) + 1, L'\0');
  // Shrinks the buffer to the count actually copied, dropping the terminator.
  w.resize(size_t(GetWindowTextW(hwnd(), w.data(), n + 1)));
  return WideToUtf8(w);
}

void LedDisplay::SetColors(COLORREF lit, COLORREF unlit, COLORREF back) {
  lit_ = lit;
  unlit_ = unlit;
  back_ = back;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, FALSE);
}

void LedDisplay::SetAlign(Align align) {
  align_ = align;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, FALSE);
}

int LedDisplay::Capacity() const {
  RECT rc;
  GetClientRect(hwnd(), &rc);
  Metrics m = MetricsFor(rc);
  // n cells need n-1 gaps, so one gap is added before dividing. Example: width 100, cellW 19, gap
  // 5 gives 101 / 24 = 4 cells.
  return std::max(0, int(rc.right - 4 + m.gap) / (m.cellW + m.gap));
}

void LedDisplay::Paint(HDC dc) {
  RECT rc;
  GetClientRect(hwnd(), &rc);
  detail::Fill(dc, rc, back_);
  Metrics m = MetricsFor(rc);

  // Narrow the text from the left until it fits.
  std::string text = Text();
  std::vector<LedGlyph> glyphs;
  for (char c : text) glyphs.push_back(LedGlyphOf(c));
  const int room = rc.right - 4;
  int width = 0;
  size_t first = glyphs.size();
  // Walks back from the last glyph and stops at the first one that would overflow, so the end of
  // the text always shows. There is a gap before every glyph but the rightmost.
  while (first > 0) {
    int w = WidthOf(glyphs[first - 1], m) + (width ? m.gap : 0);
    if (width + w > room) break;
    width += w;
    --first;
  }

  // A 2-pixel margin on the left or right, matching the 4 pixels taken off `room`.
  int x = 2;
  if (align_ == Align::Center) x = (rc.right - width) / 2;
  else if (align_ == Align::Right) x = rc.right - 2 - width;
  const int y = (rc.bottom - m.cellH) / 2;

  HBRUSH on = CreateSolidBrush(lit_);
  HBRUSH off = unlit_ == CLR_INVALID ? nullptr : CreateSolidBrush(unlit_);
  // With the null pen, polygons are drawn without an outline.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, on);
  for (size_t i = first; i < glyphs.size(); ++i) {
    const LedGlyph& g = glyphs[i];
    switch (g.shape) {
      case GlyphShape::Cell:
        DrawCell(dc, x, y, m, g.segments, on, off);
        break;
      case GlyphShape::Colon:
        DrawDot(dc, x, y + m.cellH / 4, m.thick, on);
        DrawDot(dc, x, y + m.cellH * 3 / 4 - m.thick, m.thick, on);
        break;
      case GlyphShape::Dot:
        DrawDot(dc, x, y + m.cellH - m.thick, m.thick, on);
        break;
    }
    x += WidthOf(g, m) + m.gap;
  }
  // The brushes are deselected before they are deleted, because a GDI object still selected into a
  // DC cannot be deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(on);
  if (off) DeleteObject(off);
}

LRESULT LedDisplay::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (auto r = detail::ServePaint(hwnd(), msg, wp, lp, [this](HDC dc) { Paint(dc); })) return *r;
  // The metrics depend on the client height, so a resize redraws everything.
  if (msg == WM_SIZE) InvalidateRect(hwnd(), nullptr, FALSE);
  return Default(msg, wp, lp);
}

}  // namespace lark::ui
