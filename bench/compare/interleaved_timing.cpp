/*
 * Finds a batch size for each contender, times the batches in rounds and reduces each contender's
 * samples to a median. Calls to enter and leave stay outside the clock and enclose one batch at a
 * time, so process-wide set-ups do not overlap.
 */
#include "compare/interleaved_timing.h"

#include <algorithm>
#include <chrono>

namespace tarvo_bench {

namespace {

double seconds_for(contender& c, std::int64_t steps) {
  const auto start = std::chrono::steady_clock::now();
  c.run(steps);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// Steps per batch: enough that one batch lasts `target` seconds, so the
// clock's own cost and resolution do not show.
std::int64_t batch_steps(contender& c, double target) {
  c.enter();
  std::int64_t steps = 1;
  double took = seconds_for(c, steps);
  // A short batch grows by the missing ratio and a fifth more, at most 16-fold: 0.004 s against a
  // target of 0.01 s gives a factor of 3. The steps + 1 keeps the loop moving when truncation
  // would not, as for 1 step and a factor of 1.3.
  while (took < target && steps < (std::int64_t{1} << 40)) {
    const double factor = took > 0.0 ? std::min(target / took * 1.2, 16.0) : 16.0;
    steps = std::max(steps + 1, static_cast<std::int64_t>(static_cast<double>(steps) * factor));
    took = seconds_for(c, steps);
  }
  c.leave();
  return steps;
}

double median(std::vector<double> samples) {
  const std::size_t middle = samples.size() / 2;
  // Only the middle element is put in its sorted place, with nothing larger before it. For an even
  // count the lower middle is then the maximum of that front part: 4, 1, 3, 2 gives 3 and 2, so
  // 2.5. The samples must not be empty.
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle), samples.end());
  const double upper = samples[middle];
  if (samples.size() % 2 == 1) return upper;
  return (*std::max_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle)) + upper) / 2.0;
}

}  // namespace

std::vector<double> median_step_seconds(const std::vector<contender*>& contenders, const timing_plan& plan) {
  const std::size_t count = contenders.size();
  if (count == 0) return {};
  const double target = plan.min_seconds / plan.min_rounds;
  std::vector<std::int64_t> steps(count);
  for (std::size_t i = 0; i < count; ++i) steps[i] = batch_steps(*contenders[i], target);

  std::vector<std::vector<double>> samples(count);
  std::vector<double> total(count, 0.0);
  for (int round = 0; round < plan.max_rounds; ++round) {
    for (std::size_t k = 0; k < count; ++k) {
      // With three contenders, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
      const std::size_t i = (k + static_cast<std::size_t>(round)) % count;
      contender& c = *contenders[i];
      c.enter();
      const double took = seconds_for(c, steps[i]);
      c.leave();
      samples[i].push_back(took / static_cast<double>(steps[i]));
      total[i] += took;
    }
    // The contender with the least time so far decides, so all of them end with equally many
    // samples.
    const bool enough_time = *std::min_element(total.begin(), total.end()) >= plan.min_seconds;
    if (round + 1 >= plan.min_rounds && enough_time) break;
  }

  std::vector<double> medians(count);
  for (std::size_t i = 0; i < count; ++i) medians[i] = median(samples[i]);
  return medians;
}

}  // namespace tarvo_bench
