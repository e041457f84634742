/*
 * Drives TRingClock with times offset from a large local-time origin and checks DemoPlace against
 * worked positions. Each ring test calls Ring before its first Tick.
 */
#include "desktop/core/simulator.h"

#include <gtest/gtest.h>

namespace lark::desktop {
namespace {

// A local-time clock far from its origin, as in the window.
constexpr int64_t kT0 = 3'900'000'000'000;

TEST(RingClock, FirstRingOfANewWindowRepeatsAtTheFirstTickThenEveryFiveSeconds) {
  TRingClock c;
  c.Ring(kT0);
  TRingTick t = c.Tick(kT0 + 100);
  EXPECT_TRUE(t.ringAgain) << "last repeat ring is still the origin";
  EXPECT_EQ(t.seconds, 0);
  EXPECT_EQ(c.LastRepeatRing(), kT0 + 100);

  // The last repeat was at kT0 + 100, so 5100 - 100 = 5000 ms have passed, which is not more than
  // kRepeatAfterMs.
  EXPECT_FALSE(c.Tick(kT0 + 5100).ringAgain) << "exactly 5 s is not more than 5 s";
  t = c.Tick(kT0 + 5200);
  EXPECT_TRUE(t.ringAgain);
  EXPECT_EQ(t.seconds, 5);
  EXPECT_FALSE(c.Tick(kT0 + 10200).ringAgain);
  // The repeat at 5200 moved the mark, so 10300 - 5200 = 5100 ms triggers again.
  EXPECT_TRUE(c.Tick(kT0 + 10300).ringAgain);
}

TEST(RingClock, CountsWholeSecondsAndStopsAfterThirtySecondsAtThirty) {
  TRingClock c;
  c.Ring(kT0);
  // 1999 ms divides down to 1 whole second.
  EXPECT_EQ(c.Tick(kT0 + 1999).seconds, 1);
  TRingTick t = c.Tick(kT0 + 30000);
  EXPECT_EQ(t.seconds, 30) << "30 000 ms is still counted";
  t = c.Tick(kT0 + 30100);
  EXPECT_FALSE(t.seconds);
  EXPECT_FALSE(t.ringAgain) << "no ring after 30 s, however long since the last";
  EXPECT_FALSE(c.Tick(kT0 + 90000).ringAgain);
}

TEST(RingClock, SecondCallWithinFiveSecondsOfARepeatWaitsForThatRepeat) {
  TRingClock c;
  c.Ring(kT0);
  ASSERT_TRUE(c.Tick(kT0 + 100).ringAgain);
  // Answered, then a new call two seconds after the repeat ring.
  c.Ring(kT0 + 2100);
  // Ring leaves the repeat mark at kT0 + 100, so only 2100 ms have passed since the last repeat.
  TRingTick t = c.Tick(kT0 + 2200);
  EXPECT_FALSE(t.ringAgain);
  EXPECT_EQ(t.seconds, 0);
  EXPECT_FALSE(c.Tick(kT0 + 5100).ringAgain);
  EXPECT_TRUE(c.Tick(kT0 + 5200).ringAgain) << "5 s after the repeat ring, not after the new ring";
}

TEST(DemoPlace, RightOfTheMainWindowOrPulledBackInsideTheScreen) {
  struct Case {
    int mainLeft, mainTop, clientWidth, screen, demo;
    int left, top;
  } cases[] = {
      {100, 50, 400, 1920, 227, 514, 50},
      {1600, 10, 300, 1920, 227, 1920 - 227 - 8, 10},
      // Exactly fitting stays; one pixel more is pulled back.
      {1000, 0, 679, 1920, 227, 1693, 0},
      {1000, 0, 680, 1920, 227, 1685, 0},
  };
  // In the second case 1600 + 300 + 14 + 227 overshoots 1920, so left becomes 1920 - 227 - 8 =
  // 1685. In the third, 1000 + 679 + 14 = 1693 ends exactly at 1920 and stays.
  for (const Case& c : cases) {
    const TDemoPlace p = DemoPlace(c.mainLeft, c.mainTop, c.clientWidth, c.screen, c.demo);
    EXPECT_EQ(p.left, c.left) << c.mainLeft << "," << c.clientWidth;
    EXPECT_EQ(p.top, c.top);
  }
}

}  // namespace
}  // namespace lark::desktop
