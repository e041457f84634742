/*
 * Computes the simulator's ring counter and repeat rings from millisecond times the caller
 * supplies, the demo window's position beside the main window, and the help page address.
 */
#include "desktop/core/simulator.h"

namespace lark::desktop {

TRingTick TRingClock::Tick(int64_t nowMs) {
  TRingTick t;
  const int64_t sinceStart = nowMs - ringStart_;
  // Past 30000 ms the tick is empty, with no counter value and no repeat ring.
  if (sinceStart > kRingForMs) return t;
  t.seconds = sinceStart / 1000;
  if (nowMs - lastRepeat_ > kRepeatAfterMs) {
    t.ringAgain = true;
    lastRepeat_ = nowMs;
  }
  return t;
}

TDemoPlace DemoPlace(int mainLeft, int mainTop, int mainClientWidth, int screenWidth, int demoWidth) {
  TDemoPlace p{mainLeft + mainClientWidth + 14, mainTop};
  if (screenWidth < p.left + demoWidth) p.left = screenWidth - demoWidth - 8;
  return p;
}

}  // namespace lark::desktop

namespace lark::desktop {

std::string SimulatorHelpUrl(std::string_view host, int32_t port) {
  return "http://" + std::string(host) + ":" + std::to_string(port) + "/Help/Simulator.aspx";
}

}  // namespace lark::desktop
