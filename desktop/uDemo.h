// TfmDemo: the phone simulator. Its buttons drive the main window's
// telephony control through TestRun/TestEvent as if a phone box had rung,
// sent a caller number, lifted or put down the handset or sent a key; the
// control then handles the call as a real one and the main window shows it.
//
// Contract
// - Window thread only. Created on the first acDemoExecute (which calls
//   TestRun with the session's agent id) and kept; closing only hides it.
// - The ring counter's clock is `now` (local time in ms unless replaced);
//   its 100 ms timer runs from the first "响铃" until "接听" or "挂机".
// - The help link goes to openUrl with helpUrl.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ui/form.h"
#include "common/ui/timer.h"
#include "desktop/core/login.h"
#include "desktop/core/simulator.h"
#include "desktop/ports.h"

namespace lark::desktop {

class TfmDemo {
 public:
  TfmDemo(HINSTANCE instance, ui::Form& main, IControlHost& control, const TLoginSession& session);
  ~TfmDemo();
  TfmDemo(const TfmDemo&) = delete;
  TfmDemo& operator=(const TfmDemo&) = delete;

  bool EnsureCreated();
  HWND hwnd() const;
  ui::Form& form();
  bool TimerOn() const { return tmRing_.Running(); }
  const TRingClock& RingClock() const { return clock_; }

  // Creates the window on first use, puts it right of the main window and
  // shows it (not modal).
  void acDemoExecute();

  void btnRingClick();
  void btnAnswerClick();
  void btnHangUpClick();
  void btnOffHookClick();
  void btnOnHookClick();
  void KeyClick(const std::string& key);
  void tmRingTimer();
  void lbHelpClick();

  std::function<int64_t()> now;
  std::function<void(const std::string& url)> openUrl;
  std::string helpUrl;

 private:
  void Send(long action, const std::string& text);
  void StopRinging();

  HINSTANCE instance_;
  ui::Form& main_;
  IControlHost& control_;
  const TLoginSession& session_;
  std::unique_ptr<ui::Form> form_;
  ui::Timer tmRing_;
  TRingClock clock_;
};

// Local time in milliseconds since 1601.
int64_t LocalTimeMs();

}  // namespace lark::desktop
