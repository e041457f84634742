/*
 * Drives TRetryPolicy through sequences of outcomes and checks the delays and give-up decisions it
 * returns, including how Accepted, NextEntry and Definitive reset its counters.
 */
#include "cloud/core/retry.h"

#include <gtest/gtest.h>

#include <vector>

namespace lark::cloud {
namespace {

TEST(RetryPolicy, BackOffGrowsWhileTheCloudIsDownAndResetsOnSuccess) {
  TRetryPolicy p;
  std::vector<unsigned> delays;
  for (int n = 0; n < 16; ++n) delays.push_back(p.Transient().delayMs);
  // Failures 1 to 5 stay at 100 ms and the sixth doubles once to 200; the fourteenth would reach
  // 51200, so it is capped at 30000.
  EXPECT_EQ(delays, (std::vector<unsigned>{100, 100, 100, 100, 100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600,
                                           30000, 30000, 30000}));
  for (int n = 0; n < 1000; ++n) EXPECT_FALSE(p.Transient().giveUp);  // never given up
  p.Accepted();
  EXPECT_EQ(p.Transient().delayMs, 100u);
}

TEST(RetryPolicy, TheSameRefusalManyTimesGivesTheEntryUp) {
  TRetryPolicy p;
  for (unsigned n = 1; n < TRetryPolicy::kRefusalsToGiveUp; ++n) {
    EXPECT_FALSE(p.Refused("State 1005").giveUp) << n;
    // Transient leaves the refusal count untouched, so the tenth identical refusal still gives up.
    EXPECT_FALSE(p.Transient().giveUp);  // a dropped connection between refusals changes nothing
  }
  const auto last = p.Refused("State 1005");
  EXPECT_TRUE(last.giveUp);
  EXPECT_EQ(last.delayMs, 100u);  // the next entry goes at the usual pace
  // A give-up goes through Definitive, which also clears failures_.
  EXPECT_EQ(p.Failures(), 0u);
}

TEST(RetryPolicy, DifferentRefusalsOrANewEntryStartTheCountAgain) {
  TRetryPolicy p;
  for (unsigned n = 1; n < TRetryPolicy::kRefusalsToGiveUp; ++n) EXPECT_FALSE(p.Refused("State 1005").giveUp);
  // A different refusal restarts the count at 1, so "State 1006" needs nine more repeats before a
  // give-up.
  EXPECT_FALSE(p.Refused("State 1006").giveUp);
  for (unsigned n = 2; n < TRetryPolicy::kRefusalsToGiveUp; ++n) EXPECT_FALSE(p.Refused("State 1006").giveUp);
  p.Accepted();
  for (unsigned n = 1; n < TRetryPolicy::kRefusalsToGiveUp; ++n) EXPECT_FALSE(p.Refused("State 1006").giveUp);
  p.NextEntry();
  EXPECT_FALSE(p.Refused("State 1006").giveUp);
  EXPECT_TRUE(p.Definitive().giveUp);
}

}  // namespace
}  // namespace lark::cloud
