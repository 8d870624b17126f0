#include "driver/test_run.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "base/checks.h"
#include "base/cpu.h"
#include "base/memory.h"
#include "driver/checkpoint_file.h"
#include "driver/checkpoint_lock.h"
#include "driver/elapsed.h"
#include "driver/output.h"
#include "driver/readings.h"
#include "driver/shown_argument.h"
#include "driver/signals.h"
#include "layout/words.h"

namespace tarvo {

void (*step_seam)(std::int64_t, const engine&, double*) = nullptr;
void (*product_seam)(std::int64_t, double*) = nullptr;
std::int64_t timed_check_blocks = 1000;
std::int64_t (*check_clock_seam)(std::int64_t) = nullptr;
bool (*check_result_seam)(std::int64_t, std::int64_t) = nullptr;

namespace {

// The probable-prime test's check (Gerbicz's). With u(t) = 3^(2^t) and
// blocks of L steps, the product d_k = u(0) u(L) ... u(kL) has
//   d_k^(2^L) = u(L) u(2L) ... u((k+1)L) = d_(k+1) / u(0),
// so d_(k+1) = 3 d_k^(2^L): u(0) = 3 is the product's first factor (d_0 = 3,
// before any step), and at each block end the residue joins the product.
// Where every step since the last state that passed was right, the check
// holds; where one went wrong (in the residue or the product), it fails but
// for a chance of about 1 in 2^q. It runs every L blocks, at the last block
// end before step q, and at the block end after a save falls due once
// timed_check_blocks blocks have gone by since the last state that passed
// (so that a run whose first L^2 steps take hours saves a state all the
// same, for at most 1/timed_check_blocks of the steps). The last q mod L
// steps, with no block end after them, are taken twice and must give the
// same words.
struct product_check {
  std::int32_t block_length;  // L
  double* d;                  // d 2^d_shift, in its own order
  std::int32_t d_shift;
  double* d_before;  // d before the last block end's product: d_(k-1)
  std::int32_t d_before_shift;
  double* work;  // the check's d_(k-1)^(2^L); the last steps' first result
  double* passed_d;
  std::int32_t passed_d_shift;
  std::int64_t last_block_end;  // of the blocks that end by step q
  bool tail_taken_once;         // work holds the last steps' first result
  bool save_waits;              // for the check at the next block end
};

// The Lucas-Lehmer run's periodic self-check, on a thread of its own while
// the steps go on: of the words read at `step` into the run's scratch array,
// which nothing else touches until its result is taken. The thread touches
// only those words, GMP objects of its own and the layout's constants (set
// before it starts, unchanged until the run's end), then sets the result,
// and prints nothing. It is detached: an exit (std::exit) while it runs
// leaves it to end with the process, as nothing it touches is freed or
// destroyed on the way, and every other end of the run waits for the result
// before the words are freed.
struct check_in_flight {
  std::future<bool> passes;  // valid while the check is in flight
  std::int64_t step;
  double largest_error;  // up to `step`
};

struct test_run {
  const run_settings* settings;
  const engine* e;
  bool probable_prime;
  std::int64_t steps;  // q - 2 (q for --prp), none for q <= 2
  double* x;           // the array the engine holds
  double* scratch;     // the words read for a self-check (the one in flight's)
  // The last state that passed the self-check, to go back to.
  double* passed_words;
  std::int64_t passed_step;
  double passed_error;
  int failures_since_passed;
  product_check check;  // --prp
  check_in_flight in_flight;
  std::int64_t saved_step;  // the step that the file holds, 0 for none
  std::int32_t start_shift;  // the words hold s 2^shift (0 without --shift)
  std::int32_t shift;        // at `step`
  std::int64_t step;
  std::int64_t printed;  // the last step whose progress line is out
  double largest_error;
  std::int64_t next_check;  // microseconds on the run's clock
  status_line status;
};

std::int64_t clock_now() {
  clock_reading now{0, 0};
  read_clock(&now);
  return microseconds_between(&t1, &now);
}

// A message on the error stream, in place of a status line shown there.
void say(test_run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(test_run& run, const char* format, ...) {
  clear_status_line(run.status);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

std::string file_name(const test_run& run) { return shown_argument(run.settings->checkpoint); }

bool words_pass(const test_run& run, const double* words, std::int64_t step) {
  const std::int32_t q = run.settings->q;
  return !self_check_applies(q) ||
         self_check_passes(words, q, shift_after(run.start_shift, step, q));
}

test_kind kind_of(const test_run& run) {
  return run.probable_prime ? test_kind::probable_prime : test_kind::lucas_lehmer;
}

void save(test_run& run) {
  // The lines of the steps that the file is to hold go out first: a run
  // that goes on from the file prints only the steps after it. (Where they
  // cannot be written, the run ends with status 3 soon after.)
  flush_output();
  const product_state product{run.check.block_length, run.check.passed_d_shift,
                              run.check.passed_d};
  const checkpoint_state state{run.settings->q, kind_of(run),    run.passed_step,
                               clock_now(),     run.passed_error, run.start_shift,
                               run.passed_words, product};
  const std::string problem = save_checkpoint(run.settings->checkpoint, state);
  if (problem.empty()) {
    run.saved_step = run.passed_step;
    return;
  }
  say(run,
      "tarvo: step %lld not saved in checkpoint file %s: %s; the file keeps what it held, "
      "and the next save tries again\n",
      static_cast<long long>(run.passed_step), file_name(run).c_str(), problem.c_str());
}

void copy_words(double* to, const double* from) {
  std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(double));
}

// A squaring's or a product's rounding error, checked: a status line makes
// way for the assertion's message.
void check_rounding(test_run& run, double err) {
  if (!(err < 0.5)) clear_status_line(run.status);
  TARVO_ASSERT(err < 0.5, "err<0.5");
}

void go_back(test_run& run) {
  run.e->release();
  copy_words(run.x, run.passed_words);
  run.e->hold(run.x);
  run.step = run.passed_step;
  run.shift = shift_after(run.start_shift, run.step, run.settings->q);
  run.largest_error = run.passed_error;
  if (run.probable_prime) {
    copy_words(run.check.d, run.check.passed_d);
    run.check.d_shift = run.check.passed_d_shift;
    run.check.tail_taken_once = false;
  }
}

// A check of the state at `step` (where the run is, or was for a check in
// flight) failed: back to the last state that passed, or, the second time
// from the same state, the end of the run.
void after_failed_check(test_run& run, std::int64_t step, const char* check, const char* why) {
  if (++run.failures_since_passed >= 2) {
    say(run,
        "tarvo: %s failed at step %lld again after going back to step %lld: "
        "this machine does not compute reliably; stopping\n",
        check, static_cast<long long>(step), static_cast<long long>(run.passed_step));
    std::exit(assertion_status);
  }
  say(run, "tarvo: %s failed at step %lld (%s): a computation went wrong; going back to step %lld\n",
      check, static_cast<long long>(step), why, static_cast<long long>(run.passed_step));
  go_back(run);
}

const char* const jacobi_failure = "the Jacobi symbol of s - 2 is not -1";

// The words in scratch, read at `step` with the largest error so far
// `error`, passed the self-check: they become the state to go back to.
void adopt_scratch(test_run& run, std::int64_t step, double error) {
  std::swap(run.scratch, run.passed_words);
  run.passed_step = step;
  run.passed_error = error;
  run.failures_since_passed = 0;
}

// Reads the words and checks them; a state that passes becomes the one to
// go back to.
bool adopt_if_passes(test_run& run) {
  run.e->read(run.scratch);
  if (!words_pass(run, run.scratch, run.step)) return false;
  adopt_scratch(run, run.step, run.largest_error);
  return true;
}

// The self-check where the run is, and the save when asked; a state that
// fails sends the run back. Returns whether the run goes on from where it was.
bool check_here(test_run& run, bool and_save) {
  if (run.step == run.passed_step) return true;
  if (!adopt_if_passes(run)) {
    after_failed_check(run, run.step, "self-check", jacobi_failure);
    return false;
  }
  if (and_save && run.settings->checkpoint) save(run);
  return true;
}

// --- the Lucas-Lehmer test's periodic check, in flight -----------------

// The result of the periodic check of the words in scratch, read at `step`:
// adopted and saved, or the run sent back. Returns whether the run goes on
// from where it is.
bool after_periodic_check(test_run& run, std::int64_t step, double error, bool passes) {
  if (!passes) {
    after_failed_check(run, step, "self-check", jacobi_failure);
    return false;
  }
  adopt_scratch(run, step, error);
  if (run.settings->checkpoint) save(run);
  return true;
}

// The periodic check of the state where the run is, on a thread of its own;
// where no thread can be started, here while the steps wait, as for a q with
// nothing to check.
void start_periodic_check(test_run& run) {
  const std::int32_t q = run.settings->q;
  if (run.step == run.passed_step || !self_check_applies(q)) {
    check_here(run, true);
    return;
  }
  run.e->read(run.scratch);
  const std::int32_t shift = shift_after(run.start_shift, run.step, q);
  check_in_flight& c = run.in_flight;
  c.step = run.step;
  c.largest_error = run.largest_error;
  std::promise<bool> result;
  c.passes = result.get_future();
  const double* words = run.scratch;
  try {
    std::thread([result = std::move(result), words, q, shift]() mutable {
      result.set_value(self_check_passes(words, q, shift));
    }).detach();
  } catch (const std::exception&) {
    c.passes = {};
    after_periodic_check(run, c.step, c.largest_error, self_check_passes(words, q, shift));
  }
}

// The check in flight's result, waited for; the check is then over (the
// future no longer valid) and its thread touches the words no more.
bool result_in_flight(test_run& run) { return run.in_flight.passes.get(); }

// The check in flight, if any, waited for and its result taken. Returns
// whether the run goes on from where it is.
bool settle_check_in_flight(test_run& run) {
  check_in_flight& c = run.in_flight;
  if (!c.passes.valid()) return true;
  return after_periodic_check(run, c.step, c.largest_error, result_in_flight(run));
}

// Between steps: the check in flight's result where it is there (in tests,
// at the steps the seam names, waited for there). Returns whether the run
// goes on from where it is.
bool take_check_if_done(test_run& run) {
  check_in_flight& c = run.in_flight;
  if (!c.passes.valid()) return true;
  const bool take = check_result_seam ? check_result_seam(run.step, c.step)
                                      : c.passes.wait_for(std::chrono::seconds(0)) ==
                                            std::future_status::ready;
  return !take || settle_check_in_flight(run);
}

// --- the probable-prime test's check ------------------------------------

// The state where the run is, which passed its check, becomes the one to go
// back to; `u` holds its residue.
void adopt_checked(test_run& run, const double* u) {
  product_check& c = run.check;
  copy_words(run.passed_words, u);
  copy_words(c.passed_d, c.d);
  c.passed_d_shift = c.d_shift;
  run.passed_step = run.step;
  run.passed_error = run.largest_error;
  run.failures_since_passed = 0;
}

// d <- d u(t), the residue read from the engine.
void join_product(test_run& run) {
  product_check& c = run.check;
  run.e->read(run.scratch);
  check_rounding(run, run.e->multiply(c.d, run.scratch));
  c.d_shift = static_cast<std::int32_t>((static_cast<std::int64_t>(c.d_shift) + run.shift) %
                                        run.settings->q);
  if (product_seam) product_seam(run.step, c.d);
}

// Whether d = 3 d_before^(2^L): the L squarings on the engine, in place of
// the residue for the while (which stays in run.x).
bool product_holds(test_run& run) {
  product_check& c = run.check;
  const std::int32_t q = run.settings->q;
  run.e->release();
  copy_words(c.work, c.d_before);
  run.e->hold(c.work);
  for (std::int32_t i = 0; i < c.block_length; ++i) {
    check_rounding(run, run.e->square_and_subtract({0, 0.0}));
  }
  run.e->release();
  run.e->hold(run.x);
  return is_three_times(c.d, c.d_shift, c.work, shift_after(c.d_before_shift, c.block_length, q),
                        q);
}

// After every step of --prp: at a block end the residue joins the product,
// and at a check's block end the product is checked. Returns whether the
// run goes on from where it is (false: it went back).
bool after_probable_prime_step(test_run& run) {
  product_check& c = run.check;
  const std::int64_t l = c.block_length;
  if (run.step % l != 0 || run.step > c.last_block_end) return true;
  const bool checked = run.step % (l * l) == 0 || run.step == c.last_block_end || c.save_waits;
  if (checked) {
    copy_words(c.d_before, c.d);
    c.d_before_shift = c.d_shift;
  }
  join_product(run);
  if (!checked) return true;
  if (!product_holds(run)) {
    after_failed_check(run, run.step, "Gerbicz check", "d is not 3 d'^(2^L)");
    return false;
  }
  adopt_checked(run, run.x);
  if (c.save_waits && run.settings->checkpoint) save(run);
  c.save_waits = false;
  return true;
}

// At step q: the steps since the last block end, taken once more from the
// state there, must give the same words. Returns whether they did (false:
// the run went back to take them again).
bool last_steps_agree(test_run& run) {
  product_check& c = run.check;
  if (run.step == run.passed_step) return true;
  run.e->read(run.scratch);
  if (!c.tail_taken_once) {
    copy_words(c.work, run.scratch);
    go_back(run);
    c.tail_taken_once = true;
    return false;
  }
  c.tail_taken_once = false;
  if (std::memcmp(c.work, run.scratch, static_cast<std::size_t>(n) * sizeof(double)) != 0) {
    after_failed_check(run, run.step, "Gerbicz check",
                       "the last steps gave other words when taken again");
    return false;
  }
  adopt_checked(run, run.scratch);
  return true;
}

void say_not_saved(test_run& run, std::int64_t step) {
  say(run, "tarvo: self-check failed at step %lld: that state is not saved\n",
      static_cast<long long>(step));
}

// Before the run ends early: the finished lines out, and with a checkpoint
// file the state, if it passes the self-check. A check in flight is waited
// for, not dropped: where the state where the run is fails, the one it
// checked may be the latest that passed. Where that one fails, the states
// after it (which came from it) are not checked or saved, as a run that
// waited for it would have gone back from there.
void save_before_stopping(test_run& run) {
  clear_status_line(run.status);
  flush_output();
  if (!run.settings->checkpoint) return;
  // --prp saves the last state that passed its check.
  if (!run.probable_prime) {
    check_in_flight& c = run.in_flight;
    if (c.passes.valid()) {
      if (!result_in_flight(run)) {
        say_not_saved(run, c.step);
        return;
      }
      adopt_scratch(run, c.step, c.largest_error);
    }
    if (run.step != run.passed_step && !adopt_if_passes(run)) {
      say_not_saved(run, run.step);
      if (run.passed_step > run.saved_step) save(run);
      return;
    }
  }
  if (run.passed_step > run.saved_step) save(run);
}

[[noreturn]] void stop_by_signal(test_run& run, int signal) {
  save_before_stopping(run);
  if (run.settings->checkpoint) {
    if (run.saved_step > 0) {
      say(run,
          "tarvo: stopped by %s at step %lld of %lld; checkpoint file %s holds step %lld: "
          "the same command goes on from there\n",
          stop_signal_name(signal), static_cast<long long>(run.step),
          static_cast<long long>(run.steps), file_name(run).c_str(),
          static_cast<long long>(run.saved_step));
    } else {
      say(run, "tarvo: stopped by %s at step %lld of %lld; nothing is saved\n",
          stop_signal_name(signal), static_cast<long long>(run.step),
          static_cast<long long>(run.steps));
    }
  }
  unlock_checkpoint();
  end_by_signal(signal);
}

int stop_on_output_failure(test_run& run) {
  save_before_stopping(run);
  report_output_failure(flush_output());
  return output_failed_status;
}

// The steps up to q - 2, then the self-check before the verdict, until that
// passes. Returns 0, or the exit status of a run that cannot go on.
int take_steps(test_run& run) {
  const run_settings& settings = *run.settings;
  const std::int64_t every = static_cast<std::int64_t>(settings.check_every) * 1000000;
  const std::int32_t q = settings.q;
  for (;;) {
    while (run.step < run.steps) {
      // s^2 2^(2 shift) - 2 2^(2 shift): the 2 goes where bit 2 shift + 1 falls.
      run.shift = static_cast<std::int32_t>(2 * static_cast<std::int64_t>(run.shift) % q);
      const double err = run.e->square_and_subtract(
          run.probable_prime ? word_term{0, 0.0} : power_of_two_term((run.shift + 1) % q, q));
      ++run.step;
      if (step_seam) step_seam(run.step, *run.e, run.x);
      if (err > run.largest_error) run.largest_error = err;
      if (settings.progress && run.step > run.printed) {
        print(progress_line_format, static_cast<long>(run.step), err);
        run.printed = run.step;
      }
      check_rounding(run, err);
      if (const int signal = stop_signal()) stop_by_signal(run, signal);
      if (std::ferror(stdout)) return stop_on_output_failure(run);
      if (run.probable_prime ? !after_probable_prime_step(run) : !take_check_if_done(run)) {
        continue;
      }
      const std::int64_t now = clock_now();
      update_status_line(run.status, static_cast<double>(now) / 1e6, run.step, run.steps,
                         run.largest_error);
      const std::int64_t check_clock = check_clock_seam ? check_clock_seam(run.step) : now;
      if (check_clock < run.next_check) continue;
      if (!run.probable_prime) {
        // One check at a time: one that falls due while another runs
        // starts once that one is over.
        if (run.in_flight.passes.valid()) continue;
        run.next_check = check_clock + every;
        start_periodic_check(run);
      } else {
        run.next_check = check_clock + every;
        if (settings.checkpoint && run.passed_step > run.saved_step) save(run);
        run.check.save_waits =
            run.step - run.passed_step >= timed_check_blocks * run.check.block_length;
      }
    }
    if (run.probable_prime) {
      if (last_steps_agree(run)) break;
    } else if (settle_check_in_flight(run) && check_here(run, false)) {
      break;
    }
  }
  // The last state in the file before the verdict is written, so that a
  // verdict lost to a failed write (or a stop) comes back without a step.
  if (settings.checkpoint && run.passed_step > run.saved_step) save(run);
  // From here a signal ends the run at once; the file, kept until the
  // verdict is out, then gives it again without a step.
  release_stop_signals();
  if (const int signal = stop_signal()) stop_by_signal(run, signal);
  return 0;
}

// The shift a file's test started from, against what the command asks for:
// "" when the run goes on with it, else why not.
std::string shift_mismatch(const shift_request& asked, std::int32_t file_shift) {
  if (asked.asked == shift_asked::random || file_shift == asked.value) return "";
  if (asked.asked == shift_asked::none) {
    return "holds a test from shift " + std::to_string(file_shift) +
           "; give --shift " + std::to_string(file_shift) + " to go on with it";
  }
  return "holds a test from shift " + std::to_string(file_shift) + ", not from shift " +
         std::to_string(asked.value);
}

// 4 2^shift, the first value of the recurrence (4 in word 0 unshifted); for
// --prp 3 2^shift, and its check's product d_0 = 3.
void set_to_starting_value(test_run& run) {
  const std::int32_t q = run.settings->q;
  for (std::int32_t j = 0; j < n; ++j) run.x[j] = 0.0;
  if (run.probable_prime) {
    for (std::int32_t j = 0; j < n; ++j) run.check.d[j] = 0.0;
    run.check.d[0] = 3.0;
    run.check.d_shift = 0;
    for (const std::int32_t bit : {run.start_shift, (run.start_shift + 1) % q}) {
      const word_term t = power_of_two_term(bit, q);
      run.x[t.word] += t.value;
    }
    return;
  }
  if (run.start_shift == 0) {
    run.x[0] = 4.0;
    return;
  }
  const word_term four = power_of_two_term((run.start_shift + 2) % q, q);
  run.x[four.word] = four.value;
}

// The state to start from: the checkpoint file's, or s = 4 at step 0.
// Returns 0, or the exit status when the file is refused.
int starting_state(test_run& run, std::int64_t* elapsed) {
  const char* path = run.settings->checkpoint;
  const shift_request& asked = run.settings->shift;
  *elapsed = 0;
  run.start_shift = run.shift = asked.value;
  if (path) {
    product_state product{run.check.block_length, 0, run.check.d};
    const checkpoint_reading reading =
        read_checkpoint(path, run.settings->q, kind_of(run), run.x, &product);
    if (reading.found == checkpoint_found::refused) {
      std::fprintf(stderr, "%s\n", reading.message.c_str());
      return bad_input_status;
    }
    if (reading.found == checkpoint_found::loaded) {
      const std::string mismatch = shift_mismatch(asked, reading.start_shift);
      if (!mismatch.empty()) {
        std::fprintf(stderr, "tarvo: checkpoint file %s %s\n", shown_argument(path).c_str(),
                     mismatch.c_str());
        return bad_input_status;
      }
      if (asked.asked == shift_asked::random) {
        std::fprintf(stderr, "tarvo: --shift random: going on from checkpoint file %s, shift %d\n",
                     shown_argument(path).c_str(), reading.start_shift);
      }
      run.step = run.printed = run.saved_step = reading.step;
      run.largest_error = reading.largest_error;
      run.start_shift = reading.start_shift;
      run.shift = shift_after(run.start_shift, run.step, run.settings->q);
      run.check.d_shift = product.shift;
      *elapsed = reading.elapsed_microseconds;
      return 0;
    }
    const std::string problem = check_checkpoint_directory(path);
    if (!problem.empty()) {
      std::fprintf(stderr, "tarvo: checkpoint file %s cannot be saved: %s\n",
                   shown_argument(path).c_str(), problem.c_str());
      return bad_input_status;
    }
  }
  if (asked.asked == shift_asked::random) {
    std::fprintf(stderr, "tarvo: --shift random: shift %d\n", run.start_shift);
  }
  set_to_starting_value(run);
  return 0;
}

// The recurrence starts at q = 3; 2^2 - 1 = 3 is prime all the same, and
// for q = 1 an exact zero test would see 4 = 0 modulo 1.
bool is_prime_verdict(std::int32_t q, const double* x) {
  if (q == 1) return false;
  if (q == 2) return true;
  return iszero(x) != 0;
}

// The verdict line's end and, for q > 2, the res64 line.
void print_result(const test_run& run) {
  const std::int32_t q = run.settings->q;
  if (!run.probable_prime) {
    print(is_prime_verdict(q, run.x) ? "Prime\n" : "Not prime\n");
  } else {
    // As the Lucas-Lehmer test's: 2^1 - 1 is no prime, 2^2 - 1 is.
    const bool nine = q > 2 ? is_nine(run.x, q, run.shift) : q == 2;
    print(nine ? "Probable prime\n" : "Not prime\n");
  }
  if (!run.settings->res64 || q <= 2) return;
  const std::uint64_t low_bits = run.probable_prime ? probable_prime_res64(run.x, q, run.shift)
                                                    : res64(run.x, q, run.shift);
  print("res64: %016llX\n", static_cast<unsigned long long>(low_bits));
}

// The product of --prp's check, before the start or the file's state.
void set_up_product_check(test_run& run) {
  product_check& c = run.check;
  c.block_length = check_block_length(run.settings->q);
  c.last_block_end = run.steps / c.block_length * c.block_length;
  c.d = allocate_array<double>(n);
  c.d_before = allocate_array<double>(n);
  c.work = allocate_array<double>(n);
  c.passed_d = allocate_array<double>(n);
}

void release_product_check(product_check& c) {
  std::free(c.d);
  std::free(c.d_before);
  std::free(c.work);
  std::free(c.passed_d);
}

// More threads than this many per core the process may use get a warning.
// On 6 of this machine's cores at 2^16 words (q = 700001, steps in 4 s),
// against 6 threads: 24 did 1.07 times the steps, 48 1.17 times, 96 0.10
// times and 1024 0.001 times.
constexpr std::int32_t threads_per_core_warned = 4;

void warn_of_many_threads(std::int32_t threads) {
  // There is a core at least: a run without --threads, or with a few, does
  // not read the affinity and the cgroup quota for it.
  if (threads <= threads_per_core_warned) return;
  const std::int32_t cores = usable_cores();
  if (threads <= threads_per_core_warned * cores) return;
  std::fprintf(stderr,
               "tarvo: warning: --threads %d is more than %d times the %d cores this process "
               "may use; threads beyond the cores wait for one another, and far more of them "
               "can make the steps many times slower\n",
               threads, threads_per_core_warned, cores);
}

void remove_checkpoint(const char* path) {
  if (unlink(path) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "tarvo: checkpoint file %s not removed: %s\n",
                 shown_argument(path).c_str(), std::strerror(errno));
  }
}

}  // namespace

// The block length of --prp's check, the largest L with L^2 <= q, at most
// 2000: the product at every block end (the residue read and multiplied in)
// took the time of 3.1 to 4.2 steps at 2^16 words and 5.1 to 5.8 at 2^20;
// with the checks (two or more of L squarings) and the last steps taken
// twice, 0.78% of a run at q = 661919 (L = 813, the shortest q at 2^16
// words) and 0.44% at q = 19000013 (bench/prp_cost). A longer L would cost less in
// products but leave fewer checks before the last block end (below
// q = 4 million already only the one at L^2, near the end).
std::int32_t check_block_length(std::int32_t q) {
  std::int32_t l = 1;
  while (static_cast<std::int64_t>(l + 1) * (l + 1) <= q && l < 2000) ++l;
  return l;
}

int run_test(const run_settings& settings) {
  const std::int32_t q = settings.q;
  const bool probable_prime = settings.kind == test_kind::probable_prime;
  set_up_output();
  warn_of_many_threads(settings.threads);
  // Before the set-up and its arrays: a run on a file in use is refused at
  // once, whatever its exponent needs.
  if (settings.checkpoint) {
    const std::string locking = lock_checkpoint(settings.checkpoint);
    if (!locking.empty()) {
      std::fprintf(stderr, "%s\n", locking.c_str());
      return bad_input_status;
    }
  }
  // The residue, the words read for a self-check and the last that passed;
  // for --prp the check's four products too.
  ask_for_threads(settings.threads);
  const engine& e = set_up_run(q, probable_prime ? 7 : 3);
  test_run run{};
  run.settings = &settings;
  run.e = &e;
  run.probable_prime = probable_prime;
  run.steps = q <= 2 ? 0 : probable_prime ? q : static_cast<std::int64_t>(q) - 2;
  run.x = allocate_array<double>(n);
  run.scratch = allocate_array<double>(n);
  run.passed_words = allocate_array<double>(n);
  run.status = settings.status;
  if (probable_prime) set_up_product_check(run);

  std::int64_t elapsed = 0;
  int status = starting_state(run, &elapsed);
  if (status == 0) {
    copy_words(run.passed_words, run.x);
    run.passed_step = run.step;
    run.passed_error = run.largest_error;
    if (probable_prime) {
      copy_words(run.check.passed_d, run.check.d);
      run.check.passed_d_shift = run.check.d_shift;
    }

    catch_stop_signals();
    e.hold(run.x);
    read_clock(&t1);
    t1 = earlier_by(t1, elapsed);
    run.next_check = elapsed + static_cast<std::int64_t>(settings.check_every) * 1000000;
    start_status_line(run.status, static_cast<double>(elapsed) / 1e6, run.step);
    status = take_steps(run);
    // A run stopped without a checkpoint file (on an output failure) drops
    // the check in flight, once its thread is done with the words, which
    // are freed below.
    if (run.in_flight.passes.valid()) run.in_flight.passes.wait();
    read_clock(&t2);
    e.release();
  }
  if (status == 0) {
    clear_status_line(run.status);
    print("2^%d-1 ", q);
    print_result(run);
    diff(&t1, &t2);
    if (const int error = flush_output()) {
      report_output_failure(error);
      status = output_failed_status;
    } else if (settings.checkpoint) {
      remove_checkpoint(settings.checkpoint);
    }
  }
  unlock_checkpoint();
  release_stop_signals();
  std::free(run.x);
  std::free(run.scratch);
  std::free(run.passed_words);
  if (probable_prime) release_product_check(run.check);
  tear_down_run();
  return status;
}

}  // namespace tarvo
