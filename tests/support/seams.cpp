/*
 * Injects faults, pauses and signals at chosen steps of a run. A test fills in `plan` before the
 * fork, and install_planned_seams then hooks the callbacks here into the driver, which compare the
 * current step or moment with the plan. The clock and lag hooks go in only where the plan asks for
 * them.
 */
#include "support/seams.h"

#include <csignal>
#include <ctime>

#include "driver/test_run.h"
#include "engine/engine.h"
#include "layout/words.h"
#include "support/runs.h"

namespace tarvo_test {

seam_plan plan;

namespace {

// Nothing resets these, so a one-time fault stays spent when the same process reaches its step
// again.
bool corrupted = false;
bool product_corrupted = false;
bool replaced = false;

void after_step(std::int64_t step, const tarvo::engine& e, double* x) {
  if (step == plan.corrupt_at_step && (plan.corrupt_every_time || !corrupted)) {
    corrupted = true;
    e.release();
    double& word = x[plan.corrupt_word];
    if (plan.corrupt_by != 0.0) {
      word += plan.corrupt_by;
    } else {
      // 3 becomes 2, -3 becomes -2 and 0 becomes 1.
      word += word > 0 ? -1.0 : 1.0;
    }
    e.hold(x);
  }
  if (step == plan.replace_residue_at_step && !replaced) {
    replaced = true;
    e.release();
    // Seeded by the step, so the replacement is repeatable.
    std::mt19937_64 rng(static_cast<std::uint64_t>(step));
    const words other = random_residue(rng);
    for (std::int32_t j = 0; j < tarvo::n; ++j) x[j] = other[j];
    e.hold(x);
  }
  if (step == plan.sleep_at_step) {
    const auto whole = static_cast<time_t>(plan.sleep_seconds);
    // 2.5 s splits into 2 s and 500000000 ns; nanosleep rejects a nanosecond part of 1e9 or more.
    timespec pause{whole, static_cast<long>((plan.sleep_seconds - whole) * 1e9)};
    nanosleep(&pause, nullptr);
  }
  if (step == plan.stop_at_step) std::raise(plan.stop_signal);
}

void after_product(std::int64_t step, double* product) {
  if (step == plan.corrupt_product_at_step && !product_corrupted) {
    product_corrupted = true;
    product[plan.product_word] += plan.product_by;
  }
}

std::int64_t one_second_a_step(std::int64_t step) { return step * 1000000; }

bool lag_is_over(std::int64_t step, std::int64_t checked_step) {
  return step - checked_step >= plan.check_lag;
}

void in_save(tarvo::save_moment moment) {
  if (plan.kill_in_save && moment == plan.kill_moment) std::raise(SIGKILL);
}

}  // namespace

command_result stopped_run(const std::vector<std::string>& args, bool plain, std::int64_t step) {
  // Drops whatever an earlier test left in the plan.
  plan = {};
  plan.plain_engine = plain;
  plan.stop_at_step = step;
  plan.stop_signal = SIGTERM;
  return run_in_child(args, install_planned_seams);
}

void install_planned_seams() {
  tarvo::force_plain_engine(plan.plain_engine);
  tarvo::step_seam = after_step;
  tarvo::product_seam = after_product;
  tarvo::save_seam = in_save;
  if (plan.step_clock) tarvo::check_clock_seam = one_second_a_step;
  if (plan.check_lag > 0) tarvo::check_result_seam = lag_is_over;
}

}  // namespace tarvo_test
