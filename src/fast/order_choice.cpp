#include "fast/order_choice.h"

#include <algorithm>

namespace tarvo {
namespace fast {

namespace {

constexpr std::int32_t trial_squarings =
    2 * order_choice::trial_blocks * order_choice::block_squarings;

// The middle of four or so times, as the mean of the two middle ones.
double middle(double* t, std::int32_t count) {
  std::sort(t, t + count);
  return count % 2 == 1 ? t[count / 2] : 0.5 * (t[count / 2 - 1] + t[count / 2]);
}

}  // namespace

order_choice one_thread_order_choice;

void order_choice::start(bool passes) {
  chosen_ = passes;
  left_ = warm_up;
  interval_ = first_interval;
  trial_step_ = 0;
}

// In a trial, block b (of block_squarings each) runs the other order where
// b is even.
bool order_choice::passes() const {
  if (!in_trial()) return chosen_;
  const bool other = (trial_step_ / block_squarings) % 2 == 0;
  return other ? !chosen_ : chosen_;
}

void order_choice::took(double seconds) {
  if (!in_trial()) {
    --left_;
    return;
  }
  const std::int32_t block = trial_step_ / block_squarings;
  if (trial_step_ % block_squarings == block_squarings - 1) {
    times_[block % 2][block / 2] = seconds;
  }
  if (++trial_step_ == trial_squarings) end_trial();
}

void order_choice::end_trial() {
  const double other = middle(times_[0], trial_blocks);
  const double kept = middle(times_[1], trial_blocks);
  if (other < kept * (1.0 - margin)) {
    chosen_ = !chosen_;
    interval_ = first_interval;
  } else {
    interval_ = std::min(2 * interval_, last_interval);
  }
  left_ = interval_;
  trial_step_ = 0;
}

}  // namespace fast
}  // namespace tarvo
