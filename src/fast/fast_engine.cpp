#include "fast/fast_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checks.h"
#include "base/cpu.h"
#include "base/memory.h"
#include "base/runner.h"
#include "fast/held/held.h"
#include "fast/held/scrambled.h"
#include "fast/multiply_step.h"
#include "fast/order_choice.h"
#include "fast/plan.h"
#include "fast/transform/path.h"
#include "fast/transform/tables.h"
#include "fast/word_tables.h"
#include "layout/sample_words.h"
#include "layout/setup.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "plain/plain_engine.h"
#include "plain/residue.h"

namespace tarvo {
namespace fast {

length_plan plan;

namespace {

held_residue held = {};

bool path_forced = false;
vector_path forced_path = vector_path::avx2;

// The path the set-up check left for the run (check_path), until tear_down.
bool path_checked = false;
vector_path checked_path = vector_path::avx2;

vector_path path_for(std::int32_t length) {
  if (path_checked) return checked_path;
  if (path_forced) return forced_path;
  return cpu_has_avx512() && length >= wide_length ? vector_path::avx512 : vector_path::avx2;
}

forced_schedule forced = {};
std::int32_t asked_threads = 0;

// A thread pays for itself from about words_per_thread words on: every pass
// moves the words between the cores' caches, and below that the moves cost
// more than the share of work they spread. At 2^16 words on the 15-core Zen
// 5 guest, with the cut of block_length_for, 15 threads took 0.77 to 0.84
// times as long a step as 8 (12: 0.82 to 0.89), and 0.78 to 0.88 with a
// busy loop on one of the cores (ABBA pairs of step_time runs, 6 each);
// three such runs at once did as many steps a second in all as three of 8
// threads (0.94 to 1.02). Each step took 1.46 times the processor time.
// (When the threads first came, on the runner of the time, 8 had been the
// faster there.)
constexpr std::int32_t words_per_thread = 4096;

// As many as were asked for, where the passes run in parts at all.
std::int32_t threads_for(std::int32_t length) {
  if (length < parts_length) return 1;
  if (asked_threads > 0) return asked_threads;
  return unasked_threads(length);
}

// The cut of the passes on many threads: blocks of T words (and of half
// that) in the block passes, the shortest power of two from 4096 with
// T^2 >= 1024 n, but at most a sixteenth of the words, so that the blocks
// share well among up to 16 threads; and columns of width T/256 (64
// columns), at least 32. So the columns' rows (2n/T of them) and their
// runs (of the width, 2 KiB from blocks of 2^16 words on) both grow as the
// square root of the length, and the blocks longer than
// cached_block_length run as forward_block walks them. Against the cut
// before (blocks of n/16 words, at most 2^15, and columns of width 64;
// step_time on 15 threads of the Zen 5 machine, medians of 5 to 9 pairs of
// runs in turns, whose ratios scatter by about 4%):
//
//   words          2^17  2^19  2^20  2^21  2^22  2^23  2^24  2^25
//   T              2^13  2^15  2^15  2^16  2^16  2^17  2^17  2^18
//   step, times    0.985 0.976 0.950 0.963 0.946 0.944 0.92  0.874
//
// and at 2^22 words 0.95 to 0.96 on 2, 4 and 8 threads, 0.89 on the
// 256-bit path (2^16 and 2^18 keep their cut). Longer blocks left too
// few to share on 15 threads: 8 of 2^14 words at 2^17 took 1.15 times as
// long, 16 of 2^16 at 2^20 0.986 (against 0.950). At 2^15 words on 4
// threads blocks of 2^13 took 0.93 times as long, but that length runs on
// one thread unless asked. Columns of width T/512 (128 columns) ran alike
// at 2^23 and 2^24; of width T/128 (32), with blocks of 2^16, 1.00 and
// 1.04 at 2^22 and 2^23.
std::int32_t block_length_for(std::int32_t length) {
  std::int32_t block = 4096;
  while (std::int64_t{block} * block < std::int64_t{1024} * length && block < length / 16) {
    block *= 2;
  }
  return block;
}

std::int32_t column_width_for(std::int32_t block) { return block / 256 > 32 ? block / 256 : 32; }

// Whether the calling thread alone takes the passes rather than the
// blocks' depth-first order: in a run on one thread where they run faster
// (plan.h); a run on more threads, cut for them, keeps the depth-first
// order for when its helpers are held back.
bool passes_on_one_thread_at(std::int32_t length, std::int32_t threads) {
  switch (forced.order) {
    case one_thread_order::depth_first: return false;
    case one_thread_order::passes:
    case one_thread_order::adapts: return true;
    case one_thread_order::picked: break;
  }
  return threads == 1 && length >= one_thread_passes_length;
}

length_plan plan_for(std::int32_t length, vector_path path) {
  length_plan p;
  p.transform_in_lanes = length >= smallest_fast_length;
  p.held_in_transform_order = length >= held_length;
  p.path = path;
  p.transform = p.path == vector_path::avx512 ? &avx512_transform : &avx2_transform;
  p.rows = p.path == vector_path::avx512 ? &fast_scrambled::avx512_rows : &fast_scrambled::avx2_rows;
  p.threads = forced.threads > 0 ? forced.threads : threads_for(length);
  p.transform_in_parts = length >= parts_length && p.threads > 1;
  p.passes_on_one_thread = length >= parts_length && passes_on_one_thread_at(length, p.threads);
  // Where it takes the passes, that order adapts as the run goes (plan.h)
  // unless the passes are forced.
  p.one_thread_order_adapts = p.passes_on_one_thread && forced.order != one_thread_order::passes;
  if (p.transform_in_passes()) {
    // The columns run the top stage at least, and hold a run of residues on
    // each side of q/2 at least.
    const bool one = p.threads == 1;
    p.block_length = forced.block_length > 0 ? forced.block_length
                     : one                   ? one_thread_block_length
                                             : block_length_for(length);
    if (p.block_length > length / 2) p.block_length = length / 2;
    p.column_width = forced.column_width > 0 ? forced.column_width
                     : one                   ? one_thread_column_width
                                             : column_width_for(p.block_length);
    if (p.column_width > p.block_length / 4) p.column_width = p.block_length / 4;
  }
  return p;
}

length_plan plan_for(std::int32_t length) { return plan_for(length, path_for(length)); }

void set_up_plan(const length_plan& p) {
  plan = p;
  one_thread_order_choice.start(plan.passes_on_one_thread);
  if (plan.transform_in_lanes) build_fast_tables();
  build_word_tables(plan.held_in_transform_order);
  // Shorter transforms multiply in the plain engine's work array.
  if (!plan.transform_in_lanes) init_multiply();
  set_thread_count(plan.threads);
}

// Any fixed words do; these are the check's.
constexpr std::uint64_t check_seed = 0x5EED;

// One step of the check's case on `path` (one thread) and on the plain
// engine, from the same words: whether the words and the errors have the
// same bits.
bool gives_plain_step(vector_path path, std::int32_t length) {
  set_up_layout(static_cast<std::int32_t>(largest_exponent_for(length)));
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
  double* plain_words = allocate_array<double>(n);
  double* fast_words = allocate_array<double>(n);
  fill_sample_words(plain_words, check_seed);
  std::memcpy(fast_words, plain_words, bytes);

  plain::hold(plain_words);
  const double plain_error = plain::step();
  plain::release();

  length_plan p = plan_for(length, path);
  p.threads = 1;
  p.transform_in_parts = false;
  p.passes_on_one_thread = false;
  p.one_thread_order_adapts = false;
  set_up_plan(p);
  hold(fast_words);
  const double fast_error = step();
  release();
  tear_down();
  if (path_check_seam) path_check_seam(path, fast_words);

  const bool same = std::memcmp(plain_words, fast_words, bytes) == 0 &&
                    std::memcmp(&plain_error, &fast_error, sizeof(double)) == 0;
  std::free(plain_words);
  std::free(fast_words);
  release_layout();
  return same;
}

}  // namespace

unsigned long long bytes_needed(std::int32_t length) {
  const length_plan p = plan_for(length);
  return (p.transform_in_lanes ? fast_table_bytes(length, p) : 0) +
         word_table_bytes(length, p.held_in_transform_order) + held_residue_bytes(length) +
         (p.transform_in_lanes ? 0 : multiply_bytes(length));
}

bool path_runs(vector_path path) {
  return path == vector_path::avx2 ? cpu_has_avx2_bmi2() : cpu_has_avx512();
}

void force_vector_path(vector_path path) {
  TARVO_ASSERT(path_runs(path), "path_runs(path)");
  path_forced = true;
  forced_path = path;
}

void force_default_path() { path_forced = false; }

void force_schedule(const forced_schedule& schedule) { forced = schedule; }

void ask_for_threads(std::int32_t threads) { asked_threads = threads; }

std::int32_t unasked_threads(std::int32_t length) {
  if (length < parallel_length) return 1;
  const std::int32_t cores = usable_cores(), paying = length / words_per_thread;
  return cores < paying ? cores : paying;
}

const char* path_name(vector_path path) { return path == vector_path::avx2 ? "avx2" : "avx512"; }

void (*path_check_seam)(vector_path path, double* words) = nullptr;

bool check_path(std::int32_t length) {
  path_checked = false;
  const std::int32_t check = length < check_length ? length : check_length;
  for (vector_path path = path_for(length);; path = vector_path::avx2) {
    const bool same = gives_plain_step(path, check);
    path_checked = same;
    checked_path = path;
    if (same) return true;
    const bool last = path == vector_path::avx2;
    std::fprintf(stderr,
                 "tarvo: the %s path gave other bits than the plain engine in a step of the "
                 "set-up check (%d words); running on %s\n",
                 path_name(path), check, last ? "the plain engine" : "the avx2 path");
    if (last) return false;
  }
}

void set_up() { set_up_plan(plan_for(n)); }

void tear_down() {
  if (plan.transform_in_lanes) release_fast_tables();
  release_word_tables();
  if (!plan.transform_in_lanes) release_multiply();
  plan = length_plan{};
  path_checked = false;
}

void hold(double* x) { held = hold_residue(x); }
double step() { return recurrence_step(held); }
double square_and_subtract(word_term taken) { return recurrence_step(held, taken); }
void read(double* out) { read_held(held, out); }
void release() { release_held(held); }

double multiply(double* x, const double* y) { return fast_multiply_step(x, y); }
double multiply_held(const double* y) { return multiply_held_residue(held, y); }

}  // namespace fast
}  // namespace tarvo
