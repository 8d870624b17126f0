/*
 * Hooks compare each step or save moment with one global plan, then corrupt a word, sleep or raise
 * a signal.
 */
#include "support/seams.h"

#include <csignal>
#include <ctime>

#include "driver/test_run.h"
#include "engine/engine.h"

namespace tarvo_test {

seam_plan plan;

namespace {

// Lets a repeated step pass unaltered unless corrupt_every_time is set.
bool corrupted = false;

void after_step(std::int64_t step, const tarvo::engine& e, double* x) {
  if (step == plan.corrupt_at_step && (plan.corrupt_every_time || !corrupted)) {
    corrupted = true;
    e.release();
    // A nonzero whole digit moves toward zero: 5 becomes 4, -3 becomes -2.
    x[1] += x[1] > 0 ? -1.0 : 1.0;
    e.hold(x);
  }
  if (step == plan.sleep_at_step) {
    const auto whole = static_cast<time_t>(plan.sleep_seconds);
    timespec pause{whole, static_cast<long>((plan.sleep_seconds - whole) * 1e9)};
    nanosleep(&pause, nullptr);
  }
  if (step == plan.stop_at_step) std::raise(plan.stop_signal);
}

void in_save(tarvo::save_moment moment) {
  if (plan.kill_in_save && moment == plan.kill_moment) std::raise(SIGKILL);
}

}  // namespace

// Only plain_engine is read here; the hooks read the rest of the plan as they fire.
void install_planned_seams() {
  tarvo::force_plain_engine(plan.plain_engine);
  tarvo::step_seam = after_step;
  tarvo::save_seam = in_save;
}

}  // namespace tarvo_test
