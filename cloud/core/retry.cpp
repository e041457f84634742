/*
 * Keeps TRetryPolicy's counters. failures_ runs across entries and sets the back-off delay, while
 * sameRefusals_ and lastRefusal_ belong to the head entry and are cleared by NextEntry.
 */
#include "cloud/core/retry.h"

namespace lark::cloud {

unsigned TRetryPolicy::Delay() const {
  if (failures_ <= kFailuresAtPace) return kPaceMs;
  unsigned d = kPaceMs;
  // One doubling for each failure past kFailuresAtPace, so failures_ 6 gives 200; the loop stops
  // at the cap, so a long outage cannot overflow d.
  for (unsigned n = kFailuresAtPace; n < failures_ && d < kMaxDelayMs; ++n) d *= 2;
  return d < kMaxDelayMs ? d : kMaxDelayMs;
}

void TRetryPolicy::Accepted() {
  failures_ = 0;
  NextEntry();
}

void TRetryPolicy::NextEntry() {
  sameRefusals_ = 0;
  lastRefusal_.clear();
}

TRetryPolicy::TNext TRetryPolicy::Transient() {
  ++failures_;
  return {false, Delay()};
}

TRetryPolicy::TNext TRetryPolicy::Refused(std::string_view refusal) {
  // Testing sameRefusals_ makes the first refusal after NextEntry count as 1, whatever text
  // lastRefusal_ still holds.
  if (sameRefusals_ > 0 && refusal == lastRefusal_) {
    ++sameRefusals_;
  } else {
    sameRefusals_ = 1;
    lastRefusal_ = std::string(refusal);
  }
  if (sameRefusals_ >= kRefusalsToGiveUp) return Definitive();
  ++failures_;
  return {false, Delay()};
}

TRetryPolicy::TNext TRetryPolicy::Definitive() {
  // The cloud (or the disk) answered: no reason to slow the next entry.
  failures_ = 0;
  NextEntry();
  return {true, kPaceMs};
}

}  // namespace lark::cloud
