// TfmWarn: the incoming call alert window. A small topmost tool window in
// the bottom-right corner of the work area that shows the number of the
// call in progress, its area, the caller's name and company, a state word,
// a talk timer and a web link, and slides down out of the screen by itself
// once the call has ended.
//
// Contract
//  * Window thread only, like every window. One instance per process, owned
//    by the control library.
//  * The constructor makes the window, shows it at the corner without
//    taking the focus, and leaves it there: the owner parks it off screen
//    with MoveOffScreen right after, so that the first call does not have
//    to wait for a window to be created.
//  * Every operation updates its labels whatever AlertEnabled says; only
//    showing and moving are suppressed while the alert is disabled.
//  * The host hears first: while updates are held (HoldUpdates, nested
//    holds count) an operation only notes what the window is to show, and
//    Flush puts it on screen. The control holds updates while it handles a
//    notification and flushes right after raising the event, so no window
//    work stands between the line and the host. Outside a hold every
//    operation takes effect at once. Either way a label whose text does not
//    change, or a window already showing at the corner, costs no window
//    call at all. Queries answer what the window is to show.
//  * Parking means left edge -1000: the window stays shown, out of sight,
//    so that showing it again costs nothing.
//  * Closing by the close button only hides the window, until the owner
//    calls SetClosing(true) (the control is going); closing then destroys
//    the window and onWindowGone runs. Every operation is a no-op on the
//    window once it is gone; the object itself goes with its owner.
//  * No operation throws; failures inside handlers go to ui::ReportError.
//  * Text is UTF-8.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui/form.h"
#include "common/ui/timer.h"
#include "control/core/callports.h"

namespace lark {

namespace ui {
class SkinManager;
}

class TfmWarn final : public call::IAlertView {
 public:
  // A date-time as the window counts it: days since 1899-12-30 00:00 local
  // time, the fraction being the time of day.
  using TDateTime = double;

  TfmWarn(HINSTANCE instance, ui::SkinManager* skins);
  ~TfmWarn() override;
  TfmWarn(const TfmWarn&) = delete;
  TfmWarn& operator=(const TfmWarn&) = delete;

  // call::IAlertView
  void ShowRinging(const std::string& number) override;
  void ShowRingCount(int32_t count) override;
  void ShowIncoming(const std::string& number) override;
  void ShowCallerInfo(const call::TCallerInfoText& info) override;
  void ShowMissed() override;
  void ShowAnswered() override;
  void ShowOutgoing(const std::string& number) override;
  void ShowHungUp() override;

  // Bottom-right corner of the work area (its width and height only), link
  // blue, shown without activation, any slide stopped. Nothing while the
  // alert is disabled.
  void ShowAtCorner();
  // Left edge to -1000; the window stays shown.
  void MoveOffScreen();
  // SetRingAlert: disabling parks a window that is showing at once.
  void SetAlertEnabled(bool enabled);
  bool AlertEnabled() const { return alertEnabled_; }
  // The window moves down 3 pixels a tick from 3 seconds from now.
  void StartSlideAway();
  bool Sliding() const { return sliding_; }

  // Window work waits while held; the last release flushes.
  void HoldUpdates() { ++holds_; }
  void ReleaseUpdates();
  // Puts what the operations noted on screen; nothing when it is there.
  void Flush();

  // The control is being destroyed: closing now frees the window.
  void SetClosing(bool closing) { closing_ = closing; }
  // Runs once when the window has been destroyed (closing while closing,
  // or the owner's DestroyWindow); the owner drops its reference.
  std::function<void()> onWindowGone;

  // Replaceable for tests. openUrl receives "http://" + the link address;
  // by default the shell's open action in a normal window. now gives the
  // current local date-time.
  std::function<void(const std::string& url)> openUrl;
  std::function<TDateTime()> now;

  // What the window shows, for tests and for the owner.
  HWND hwnd() const { return form_->hwnd(); }
  ui::Form& form() { return *form_; }
  std::string LabelText(std::string_view label) const;
  std::string LinkAddress() const;  // lbWeb's hint, without scheme

  // The local date-time now, and an elapsed date-time as the timer label
  // writes it ("hh:nn:ss" of its time-of-day part, as a date-time format
  // would show it; whole days drop out).
  static TDateTime LocalNow();
  static std::string FormatElapsed(TDateTime elapsed);

 private:
  // A label's text as shown and as the operations want it.
  struct TLabel {
    const char* name;
    std::string shown, wanted;
  };
  TLabel* Label(std::string_view name);
  const TLabel* Label(std::string_view name) const;

  void Set(std::string_view label, std::string_view text);
  void SetState(std::string_view word);
  void SetLinkHot(bool hot);
  // Flushes unless updates are held.
  void Changed();
  void PlaceAtCorner();
  void OnTick();

  std::unique_ptr<ui::Form> form_;
  ui::Timer timer1_;
  bool alertEnabled_ = false;
  TDateTime timerStart_ = 0;
  bool sliding_ = false;
  TDateTime slideStart_ = 0;
  bool closing_ = false;

  int holds_ = 0;
  std::vector<TLabel> labels_;
  std::string hintShown_, hintWanted_;
  bool cornerWanted_ = false;
};

}  // namespace lark
