// LED-style number display: the text drawn as seven-segment cells (digits,
// '-', '*', '#', ':', '.'; see segments.h), lit segments in one colour and
// unlit ones faintly in another. The text is the window text, so
// SetWindowText and WM_SETTEXT work as for any control. When the text is
// longer than the cells that fit, the last characters are shown: the
// display follows a number as it is dialled.
#pragma once
#include "common/ui/window.h"

namespace lark::ui {

class LedDisplay : public Window {
 public:
  enum class Align { Left, Center, Right };
  ~LedDisplay() override { Destroy(); }

  bool Create(HINSTANCE instance, HWND parent, UINT id, const RECT& box, DWORD style = 0);
  void SetText(std::string_view text);  // UTF-8; non-LED characters show blank
  std::string Text() const;
  // unlit: CLR_INVALID draws no unlit segments.
  void SetColors(COLORREF lit, COLORREF unlit, COLORREF back);
  void SetAlign(Align align);
  COLORREF LitColor() const { return lit_; }
  // Cells of the current size (full-width characters).
  int Capacity() const;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Paint(HDC dc);
  COLORREF lit_ = RGB(0, 255, 0), unlit_ = RGB(0, 48, 0), back_ = RGB(0, 0, 0);
  Align align_ = Align::Center;
};

}  // namespace lark::ui
