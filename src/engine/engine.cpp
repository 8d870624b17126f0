/*
 * Binds a run to one of two tables of function pointers, through which its steps are then called.
 * Forcing and thread requests only leave settings behind; set_up_run reads them, may fall back to
 * the plain engine, and records its pick in `chosen`. What describes the current run goes by that
 * record until tear_down_run clears it, while run_bytes and unasked_threads choose afresh, as for
 * a run set up now.
 */
#include "engine/engine.h"

#include "base/cpu.h"
#include "base/memory.h"
#include "base/runner.h"
#include "layout/setup.h"
#include "layout/sizing.h"
#include "plain/plain_engine.h"
#if defined(TARVO_FAST_ENGINE)
#include "fast/fast_engine.h"
#endif

namespace tarvo {

namespace {

bool plain_forced = false;

// Filled by position, in the order of the engine struct's members. Several share a signature
// (set_up, tear_down and release; hold and read), so a swapped pair would still compile.
const engine plain_engine = {engine_kind::plain, "plain",     plain::bytes_needed,
                             plain::set_up,      plain::tear_down, plain::hold,
                             plain::step,        plain::read,  plain::release,
                             plain::multiply,    plain::multiply_held};

#if defined(TARVO_FAST_ENGINE)
const engine fast_engine = {engine_kind::fast, "fast",     fast::bytes_needed,
                            fast::set_up,      fast::tear_down, fast::hold,
                            fast::step,        fast::read, fast::release,
                            fast::multiply,    fast::multiply_held};
#endif

// Built for x86-64 alone; elsewhere the plain engine runs.
const engine& choose() {
#if defined(TARVO_FAST_ENGINE)
  if (!plain_forced && cpu_has_avx2_bmi2()) return fast_engine;
#endif
  return plain_engine;
}

// Null outside a run; running_path then answers plain and running_threads 1.
const engine* chosen = nullptr;

unsigned long long bytes_for(const engine& e, std::int32_t length, int residue_arrays) {
  // Two arrays of 2^20 words count 2 * 2^20 * 8 bytes, 16 MiB; widening first keeps the product
  // out of 32-bit arithmetic.
  const unsigned long long residue =
      static_cast<unsigned long long>(residue_arrays) * static_cast<unsigned long long>(length) *
      sizeof(double);
  return residue + layout_bytes(length) + e.bytes_needed(length);
}

}  // namespace

void force_plain_engine(bool on) { plain_forced = on; }

void ask_for_threads(std::int32_t threads) {
#if defined(TARVO_FAST_ENGINE)
  fast::ask_for_threads(threads);
#else
  (void)threads;
#endif
}

const engine& set_up_run(std::int32_t q, int residue_arrays) {
  const std::int32_t length = transform_length(q);
  const engine* chosen_now = &choose();
#if defined(TARVO_FAST_ENGINE)
  // Before the run's layout: the check builds one of its own.
  if (chosen_now == &fast_engine && !fast::check_path(length)) chosen_now = &plain_engine;
#endif
  const engine& e = *chosen_now;
  // Counted after the check, so the figure is for the engine and vector path it left.
  expect_to_need(bytes_for(e, length, residue_arrays), length);
  set_up_layout(q);
  // Needs the layout in place: the fast engine plans from its n.
  e.set_up();
  chosen = &e;
  return e;
}

std::int32_t unasked_threads(std::int32_t length) {
#if defined(TARVO_FAST_ENGINE)
  if (&choose() == &fast_engine) return fast::unasked_threads(length);
#endif
  (void)length;
  return 1;
}

unsigned long long run_bytes(std::int32_t q, int residue_arrays) {
  return bytes_for(choose(), transform_length(q), residue_arrays);
}

bool path_runs_here(run_path path) {
#if defined(TARVO_FAST_ENGINE)
  if (path == run_path::avx2) return fast::path_runs(fast::vector_path::avx2);
  if (path == run_path::avx512) return fast::path_runs(fast::vector_path::avx512);
#endif
  return path == run_path::plain;
}

const char* run_path_name(run_path path) {
  switch (path) {
    case run_path::avx2: return "avx2";
    case run_path::avx512: return "avx512";
    default: return "plain";
  }
}

void force_run_path(run_path path) {
  // A vector path also lifts an earlier forcing of the plain engine, which choose() would
  // otherwise put first.
  plain_forced = path == run_path::plain;
#if defined(TARVO_FAST_ENGINE)
  if (path != run_path::plain) {
    fast::force_vector_path(path == run_path::avx2 ? fast::vector_path::avx2
                                                   : fast::vector_path::avx512);
  }
#endif
}

void force_chosen_path() {
  plain_forced = false;
#if defined(TARVO_FAST_ENGINE)
  fast::force_default_path();
#endif
}

run_path running_path() {
#if defined(TARVO_FAST_ENGINE)
  if (chosen == &fast_engine) {
    // Read from the plan, not from what was forced, so a drop from avx512 to avx2 in the set-up
    // check shows here.
    return fast::plan.path == fast::vector_path::avx512 ? run_path::avx512 : run_path::avx2;
  }
#endif
  return run_path::plain;
}

// The runner's count: fewer than asked where the system refused a thread.
std::int32_t running_threads() {
  return chosen != nullptr && chosen->kind == engine_kind::fast ? thread_count() : 1;
}

void tear_down_run() {
  // The reverse of the set-up's order: the engine's tables go before the layout.
  if (chosen != nullptr) chosen->tear_down();
  chosen = nullptr;
  release_layout();
}

}  // namespace tarvo
