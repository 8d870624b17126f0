// The transform's order on the calling thread alone, chosen as a run goes
// where neither order is the faster on every machine's load (plan.h,
// one_thread_order_adapts): the squarings run in the order chosen, and now
// and then in turns with the other, timed; the faster by a margin becomes
// the order chosen. Either order gives the same bits (DESIGN.md, section
// 2), so the choice changes only the time.
#pragma once

#include <cstdint>

namespace tarvo {
namespace fast {

class order_choice {
 public:
  // Squarings in the first order before the first trial.
  static constexpr std::int32_t warm_up = 16;
  // A trial: blocks of two squarings, the other order's first, in turns,
  // this many of each; the second squaring of a block is the one timed, the
  // first leaves the caches as that order leaves them.
  static constexpr std::int32_t trial_blocks = 4;
  static constexpr std::int32_t block_squarings = 2;
  // Squarings between trials: from the first interval, doubled after each
  // trial that keeps the order, up to the last (some minutes at the lengths
  // that adapt), and back to the first after a change.
  static constexpr std::int32_t first_interval = 64, last_interval = 4096;
  // The other order must be faster by this much to be taken.
  static constexpr double margin = 0.02;

  explicit order_choice(bool passes = false) { start(passes); }
  void start(bool passes);

  // The order of the next squaring: true for the passes.
  bool passes() const;
  // The time that squaring took.
  void took(double seconds);

  bool chosen_passes() const { return chosen_; }
  std::int32_t interval() const { return interval_; }

 private:
  bool in_trial() const { return left_ == 0; }
  void end_trial();

  bool chosen_;
  std::int32_t left_;  // squarings before the next trial
  std::int32_t interval_;
  std::int32_t trial_step_;  // squarings of the trial so far
  double times_[2][trial_blocks];  // [other, chosen]
};

// The plan's one choice, where the order adapts.
extern order_choice one_thread_order_choice;

}  // namespace fast
}  // namespace tarvo
