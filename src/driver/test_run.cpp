#include "driver/test_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

struct test_run {
  const run_settings* settings;
  const engine* e;
  std::int64_t steps;  // q - 2, none for q <= 2
  double* x;           // the array the engine holds
  double* scratch;     // the words read for a self-check
  // The last state that passed the self-check, to go back to.
  double* passed_words;
  std::int64_t passed_step;
  double passed_error;
  int failures_since_passed;
  std::int64_t saved_step;  // the step that the file holds, 0 for none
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

bool words_pass(const test_run& run, const double* words) {
  const std::int32_t q = run.settings->q;
  return !self_check_applies(q) || self_check_passes(words, q);
}

void save(test_run& run) {
  // The lines of the steps that the file is to hold go out first: a run
  // that goes on from the file prints only the steps after it. (Where they
  // cannot be written, the run ends with status 3 soon after.)
  flush_output();
  const checkpoint_state state{run.settings->q, run.passed_step, clock_now(), run.passed_error,
                               run.passed_words};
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

void go_back(test_run& run) {
  run.e->release();
  std::memcpy(run.x, run.passed_words, static_cast<std::size_t>(n) * sizeof(double));
  run.e->hold(run.x);
  run.step = run.passed_step;
  run.largest_error = run.passed_error;
}

// Reads the words and checks them; a state that passes becomes the one to
// go back to.
bool adopt_if_passes(test_run& run) {
  run.e->read(run.scratch);
  if (!words_pass(run, run.scratch)) return false;
  std::swap(run.scratch, run.passed_words);
  run.passed_step = run.step;
  run.passed_error = run.largest_error;
  run.failures_since_passed = 0;
  return true;
}

// The self-check where the run is, and the save when asked; a state that
// fails sends the run back. Returns whether the run goes on from where it was.
bool check_here(test_run& run, bool and_save) {
  if (run.step == run.passed_step) return true;
  if (!adopt_if_passes(run)) {
    if (++run.failures_since_passed >= 2) {
      say(run,
          "tarvo: self-check failed at step %lld again after going back to step %lld: "
          "this machine does not compute reliably; stopping\n",
          static_cast<long long>(run.step), static_cast<long long>(run.passed_step));
      std::exit(assertion_status);
    }
    say(run,
        "tarvo: self-check failed at step %lld (the Jacobi symbol of s - 2 is not -1): "
        "a computation went wrong; going back to step %lld\n",
        static_cast<long long>(run.step), static_cast<long long>(run.passed_step));
    go_back(run);
    return false;
  }
  if (and_save && run.settings->checkpoint) save(run);
  return true;
}

// Before the run ends early: the finished lines out, and with a checkpoint
// file the state, if it passes the self-check.
void save_before_stopping(test_run& run) {
  clear_status_line(run.status);
  flush_output();
  if (!run.settings->checkpoint) return;
  if (run.step != run.passed_step && !adopt_if_passes(run)) {
    say(run, "tarvo: self-check failed at step %lld: that state is not saved\n",
        static_cast<long long>(run.step));
    return;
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
  for (;;) {
    while (run.step < run.steps) {
      const double err = run.e->step();
      ++run.step;
      if (step_seam) step_seam(run.step, *run.e, run.x);
      if (err > run.largest_error) run.largest_error = err;
      if (settings.progress && run.step > run.printed) {
        print("%ld maxerr: %f\n", static_cast<long>(run.step), err);
        run.printed = run.step;
      }
      if (!(err < 0.5)) clear_status_line(run.status);  // for the message that follows
      TARVO_ASSERT(err < 0.5, "err<0.5");
      if (const int signal = stop_signal()) stop_by_signal(run, signal);
      if (std::ferror(stdout)) return stop_on_output_failure(run);
      const std::int64_t now = clock_now();
      update_status_line(run.status, static_cast<double>(now) / 1e6, run.step, run.steps,
                         run.largest_error);
      if (now >= run.next_check) {
        run.next_check = now + every;
        check_here(run, true);
      }
    }
    if (check_here(run, false)) break;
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

// The state to start from: the checkpoint file's, or s = 4 at step 0.
// Returns 0, or the exit status when the file is refused.
int starting_state(test_run& run, std::int64_t* elapsed) {
  const char* path = run.settings->checkpoint;
  *elapsed = 0;
  if (path) {
    const std::string locking = lock_checkpoint(path);
    if (!locking.empty()) {
      std::fprintf(stderr, "%s\n", locking.c_str());
      return bad_input_status;
    }
    const checkpoint_reading reading = read_checkpoint(path, run.settings->q, run.x);
    if (reading.found == checkpoint_found::refused) {
      std::fprintf(stderr, "%s\n", reading.message.c_str());
      return bad_input_status;
    }
    if (reading.found == checkpoint_found::loaded) {
      run.step = run.printed = run.saved_step = reading.step;
      run.largest_error = reading.largest_error;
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
  for (std::int32_t j = 0; j < n; ++j) run.x[j] = 0.0;
  run.x[0] = 4.0;
  return 0;
}

// The recurrence starts at q = 3; 2^2 - 1 = 3 is prime all the same, and
// for q = 1 an exact zero test would see 4 = 0 modulo 1.
bool is_prime_verdict(std::int32_t q, const double* x) {
  if (q == 1) return false;
  if (q == 2) return true;
  return iszero(x) != 0;
}

// More threads than this many per core the process may use get a warning.
// On 6 of this machine's cores at 2^16 words (q = 700001, steps in 4 s),
// against 6 threads: 24 did 1.07 times the steps, 48 1.17 times, 96 0.10
// times and 1024 0.001 times.
constexpr std::int32_t threads_per_core_warned = 4;

void warn_of_many_threads(std::int32_t threads) {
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

int run_test(const run_settings& settings) {
  const std::int32_t q = settings.q;
  ignore_file_size_signal();
  set_up_output();
  warn_of_many_threads(settings.threads);
  // The residue, the words read for a self-check and the last that passed.
  ask_for_threads(settings.threads);
  const engine& e = set_up_run(q, 3);
  test_run run{};
  run.settings = &settings;
  run.e = &e;
  run.steps = q > 2 ? static_cast<std::int64_t>(q) - 2 : 0;
  run.x = allocate_array<double>(n);
  run.scratch = allocate_array<double>(n);
  run.passed_words = allocate_array<double>(n);
  run.status = settings.status;

  std::int64_t elapsed = 0;
  int status = starting_state(run, &elapsed);
  if (status == 0) {
    std::memcpy(run.passed_words, run.x, static_cast<std::size_t>(n) * sizeof(double));
    run.passed_step = run.step;
    run.passed_error = run.largest_error;

    catch_stop_signals();
    e.hold(run.x);
    read_clock(&t1);
    t1 = earlier_by(t1, elapsed);
    run.next_check = elapsed + static_cast<std::int64_t>(settings.check_every) * 1000000;
    start_status_line(run.status, static_cast<double>(elapsed) / 1e6, run.step);
    status = take_steps(run);
    read_clock(&t2);
    e.release();
  }
  if (status == 0) {
    clear_status_line(run.status);
    print("2^%d-1 ", q);
    print(is_prime_verdict(q, run.x) ? "Prime\n" : "Not prime\n");
    if (settings.res64 && q > 2) {
      print("res64: %016llX\n", static_cast<unsigned long long>(res64(run.x, q)));
    }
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
  tear_down_run();
  return status;
}

}  // namespace tarvo
