// The phone simulator's ring counter and where its window goes, without a
// window.
//
// Times are milliseconds on one clock of the caller's choice; both marks
// start at 0, the clock's origin, so the first tick after the first ring of
// a new window always repeats the ring at once (the window's clock is local
// time, far from its origin).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark::desktop {

// What one 100 ms tick of the simulator's timer does.
struct TRingTick {
  std::optional<int64_t> seconds;  // the ring counter's new value; none after 30 s
  bool ringAgain = false;          // send a further ring
};

class TRingClock {
 public:
  static constexpr int64_t kRingForMs = 30000;
  static constexpr int64_t kRepeatAfterMs = 5000;

  // "响铃": the counting starts again; the last repeat ring is kept.
  void Ring(int64_t nowMs) { ringStart_ = nowMs; }
  TRingTick Tick(int64_t nowMs);

  int64_t RingStart() const { return ringStart_; }
  int64_t LastRepeatRing() const { return lastRepeat_; }

 private:
  int64_t ringStart_ = 0;
  int64_t lastRepeat_ = 0;
};

// Right of the main window, tops aligned; pulled back inside the screen
// (8 pixels from its right edge) when it would stick out.
struct TDemoPlace {
  int left = 0, top = 0;
};
TDemoPlace DemoPlace(int mainLeft, int mainTop, int mainClientWidth, int screenWidth, int demoWidth);

}  // namespace lark::desktop

namespace lark::desktop {

// The page behind "如何模拟试用": the help of the cloud server the login
// window uses, so that it matches the agent's application.
std::string SimulatorHelpUrl(std::string_view host, int32_t port);

}  // namespace lark::desktop
