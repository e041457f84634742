// Round state lamp: a lit disc in one colour, optionally blinking between
// that colour and a second one (or dark when there is none). Blinking runs
// on a window timer of the lamp itself.
#pragma once
#include <optional>

#include "common/ui/timer.h"
#include "common/ui/window.h"

namespace lark::ui {

class Lamp : public Window {
 public:
  ~Lamp() override { Destroy(); }

  bool Create(HINSTANCE instance, HWND parent, UINT id, const RECT& box, DWORD style = 0);
  // second: the other colour of a blink; none blinks between on and off.
  void SetColors(COLORREF color, std::optional<COLORREF> second = std::nullopt);
  void SetBlink(bool blink, UINT intervalMs = 500);
  void SetOn(bool on);
  void SetBackColor(COLORREF back);

  bool On() const { return on_; }
  bool Blinking() const { return blink_; }
  COLORREF Color() const { return color_; }
  // What is drawn at this moment: the colour, the second colour in the
  // other half of a blink, or the dark "off" colour.
  COLORREF ShownColor() const;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Restart();
  void Paint(HDC dc);
  COLORREF color_ = RGB(128, 128, 128);
  std::optional<COLORREF> second_;
  COLORREF back_ = RGB(240, 240, 240);
  bool on_ = true, blink_ = false, phase_ = false;
  UINT interval_ = 500;
  Timer timer_;
};

}  // namespace lark::ui
