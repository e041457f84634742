// When to send a queued upload again, and when to give it up.
//
// Contract
// - Pure: no Windows header, no clock; the worker sleeps the delays it is
//   given. One object per queue, used by its worker thread only.
// - The first few failures in a row keep the usual 100 ms pace (a blip),
//   then the delay doubles up to kMaxDelayMs while the failures go on; the
//   first success (or an entry given up) brings back the usual pace.
// - Transient failures (no answer, a dropped connection, a 5xx status) are
//   retried without end: the cloud will come back.
// - A refusal (the cloud answered, but not with acceptance) is retried
//   too, but the same refusal kRefusalsToGiveUp times in a row for one
//   entry means it will never be taken: the entry is given up (moved aside
//   by the worker), so the entries behind it go on.
// - A definitive failure (the recording file is gone or too large) gives
//   the entry up at once.
#pragma once
#include <string>
#include <string_view>

namespace lark::cloud {

class TRetryPolicy {
 public:
  static constexpr unsigned kPaceMs = 100;
  static constexpr unsigned kMaxDelayMs = 30000;
  static constexpr unsigned kFailuresAtPace = 5;
  static constexpr unsigned kRefusalsToGiveUp = 10;

  struct TNext {
    bool giveUp = false;
    unsigned delayMs = kPaceMs;
  };

  // The entry was accepted: the usual pace again.
  void Accepted();
  // The entry at the head changed (after an acceptance or a give-up).
  void NextEntry();
  TNext Transient();
  // refusal: what the cloud answered, compared with the previous refusal.
  TNext Refused(std::string_view refusal);
  // The entry can never be sent.
  TNext Definitive();

  unsigned Failures() const { return failures_; }

 private:
  unsigned Delay() const;
  unsigned failures_ = 0;  // in a row, over entries
  unsigned sameRefusals_ = 0;
  std::string lastRefusal_;
};

}  // namespace lark::cloud
