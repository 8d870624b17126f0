// One test of 2^q - 1 from set-up to verdict: the steps with their progress
// lines, the self-check, the checkpoint file, the status line and the stop
// signals.
#pragma once

#include <cstdint>

#include "driver/checkpoint_file.h"
#include "driver/status_line.h"
#include "engine/engine.h"

namespace tarvo {

// --shift: none (shift 0), a given K, or one picked at random (`value`).
enum class shift_asked { none, given, random };
struct shift_request {
  shift_asked asked;
  std::int32_t value;  // 0 <= value < q
};

struct run_settings {
  std::int32_t q;
  bool progress;             // a line per step
  const char* checkpoint;    // the file, or null
  std::int32_t check_every;  // seconds between self-checks (and saves)
  bool res64;
  status_line status;
  std::int32_t threads;  // 0: the engine's choice
  shift_request shift;
  test_kind kind;  // --prp: the probable-prime test
};

// Returns the exit status.
int run_test(const run_settings& settings);

// L, the block length of --prp's check for q.
std::int32_t check_block_length(std::int32_t q);

// Tests only: called after every step with the engine and the array it
// holds, so that a test can change the words through the engine. Null in
// the command.
extern void (*step_seam)(std::int64_t step, const engine& e, double* x);

// Tests only: called with --prp after every multiplication of its check's
// product (n words, own order) at a block end, so that a test can change
// them. Null in the command.
extern void (*product_seam)(std::int64_t step, double* product);

// Tests only: where set, the clock that the Lucas-Lehmer test's periodic
// checks fall due by (in place of the run's), in microseconds, read after
// `step`. Null in the command.
extern std::int64_t (*check_clock_seam)(std::int64_t step);

// Tests only: where set, whether the result of the Lucas-Lehmer test's check
// in flight, of the state at `checked_step`, is taken after `step`: waited
// for there, and not taken at other steps though it is ready. Null in the
// command, which takes it after the first step at which it is ready.
extern bool (*check_result_seam)(std::int64_t step, std::int64_t checked_step);

// The blocks of --prp's check after which a save that falls due has the
// next block end checked, to save it; 1000 in the command, fewer in tests.
extern std::int64_t timed_check_blocks;

}  // namespace tarvo
