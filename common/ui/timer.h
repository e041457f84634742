// A window timer with a callback, stopped when the object goes.
//
// Bound to a window of the calling thread: ticks arrive through that
// thread's message loop, never on another thread. The window need not be
// one of ours and needs no WM_TIMER handling. The callback may stop,
// restart or destroy its own Timer. An exception from the callback is
// reported and swallowed. A tick already queued when the timer is stopped
// or destroyed is dropped.
#pragma once
#include <windows.h>

#include <functional>

namespace lark::ui {

class Timer {
 public:
  Timer() = default;
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // (Re)starts with a new interval and callback; false when `hwnd` is not
  // a window or SetTimer fails.
  bool Start(HWND hwnd, UINT intervalMs, std::function<void()> onTick);
  // Restarts with the interval, window and callback of the last Start.
  bool Start();
  void Stop();
  bool Running() const { return id_ != 0; }
  UINT Interval() const { return interval_; }

 private:
  static void CALLBACK Tick(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
  HWND hwnd_ = nullptr;
  UINT_PTR id_ = 0;
  UINT interval_ = 0;
  std::function<void()> onTick_;
};

}  // namespace lark::ui
