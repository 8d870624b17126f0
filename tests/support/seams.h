// Plans for a run in a forked child (run_in_child): where it stops, by which
// signal, and on which engine. Set in the parent; the child inherits them.
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "driver/checkpoint_file.h"
#include "support/command.h"

namespace tarvo_test {

struct seam_plan {
  std::int64_t stop_at_step = 0;  // raise stop_signal after this step; 0: never
  int stop_signal = 0;
  // SIGKILL at this moment of the first save, when kill_in_save is set.
  bool kill_in_save = false;
  tarvo::save_moment kill_moment = tarvo::save_moment::written;
  bool plain_engine = false;
  // Add 1 to word 1 after this step: once, or every time the run gets there.
  std::int64_t corrupt_at_step = 0;
  bool corrupt_every_time = false;
  // Where given, the word and the amount added in place of word 1 and 1
  // (which is taken away where the word is positive).
  std::int32_t corrupt_word = 1;
  double corrupt_by = 0.0;
  // Every word replaced by a random one in its balanced range after this
  // step, once.
  std::int64_t replace_residue_at_step = 0;
  // With --prp: add this to this word of the check's product after its
  // multiplication at this step (a block end), once.
  std::int64_t corrupt_product_at_step = 0;
  std::int32_t product_word = 0;
  double product_by = 1.0;
  // The Lucas-Lehmer test's periodic self-check timed by the steps: with
  // step_clock, `--checkpoint-every K` has one fall due every K steps; with
  // check_lag > 0, the result of each is taken this many steps after the
  // step it checked (waited for there), or before the check at the last step.
  bool step_clock = false;
  std::int64_t check_lag = 0;
  // Sleep this long after this step.
  std::int64_t sleep_at_step = 0;
  double sleep_seconds = 0.0;
};

extern seam_plan plan;

// The prepare function for run_in_child: installs the seams of `plan`.
void install_planned_seams();

// tarvo::run on `args` in a child, on the plain engine or the chosen one,
// stopped by SIGTERM after `step` (0: never).
command_result stopped_run(const std::vector<std::string>& args, bool plain, std::int64_t step);

}  // namespace tarvo_test
