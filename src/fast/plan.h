// What the fast engine does at the current transform length, decided once by
// its set-up (fast_engine.cpp) and only read afterwards. The thresholds are
// here, with what set them; why each path keeps the plain bits is in
// DESIGN.md.
#pragma once

#include <cstdint>

namespace tarvo {
namespace fast_scrambled {
struct row_passes;
}

namespace fast {

struct transform_passes;

// The instruction sets the kernels are built for (DESIGN.md, "Vector
// paths").
enum class vector_path { avx2, avx512 };

// From this many words on the 512-bit lanes run where the processor has
// AVX-512. On a Zen 4 core, which runs them on 256-bit units, a step took
// 0.81 to 0.90 times the AVX2 step from 2^14 to 2^22 words; below, where the
// residue stays in its own order, 1.0 to 1.06 times from 2^10 to 2^13, and
// 1.4 to 1.5 times at 2^8 and 2^9, where most lanes of the leaves idle (one
// process, fastest of 15 rounds).
constexpr std::int32_t wide_length = 1 << 14;

// From this many words on the steps hold the residue in the transform's
// order (DESIGN.md, "The held residue"). Below it the held pass's fixed costs
// outweighed what it spares: 7% slower at 2^12 in one process.
constexpr std::int32_t held_length = 1 << 14;

// From this many words on the passes run in parts where there is more than
// one thread (DESIGN.md, "Parts and threads"): on as many as the caller asks
// for (--threads), and from parallel_length words on, unasked, on as many as
// the process may use and the length pays for (fast_engine.cpp). At 2^15
// words two cores were 1.37 times slower than one on this machine kind; from
// 2^16 on, 1.2 to 1.6 times faster.
constexpr std::int32_t parts_length = 1 << 15;
constexpr std::int32_t parallel_length = 1 << 16;

// From this many words on a run on one thread takes the transform in the
// passes of the many threads (DESIGN.md, "In parts"), in blocks of
// one_thread_block_length words and columns of one_thread_column_width,
// rather than the blocks' depth-first order: below it the third-level
// cache (32 MiB here) holds most of what that order's long stages sweep.
// On one Zen 5 core, a held step in the passes against one in the
// depth-first order (in turns in one process, median of 3 such runs,
// bench/run_scaling.sh order; both paths, which differ by 0.035 at most):
//
//                               2^15..2^21  2^22, 2^23   2^24   2^25
//   alone                       1.04-1.11   0.98-1.04    0.97   0.95
//   a busy loop on another core 1.04-1.11   1.02         0.97   0.93-0.96
//   three runs at once          1.06-1.09   1.00-1.03    0.97   0.92
//   (three from 2^20 on)
//
// Where the machine runs one test a core, the third-level cache is shared
// among them and the depth-first order's long stages go to memory. The
// steps a second of K one-thread runs at once, each pinned to its own core,
// in the passes against the depth-first order (512-bit path, sums of the
// runs' own rates; two rounds of 3 s runs, four for K = 15; nothing else
// ran on the machine):
//
//             K = 2        4          8          15
//   2^22      0.95-0.97    0.93-0.97  0.99-1.00  1.02-1.13
//   2^23      0.96-1.00    0.99-1.06  1.04-1.07  1.09-1.20
//
// So one thread takes the passes from 2^23 words on, where they cost at
// most 4% alone and win up to a fifth on a machine full of runs; at 2^22
// they gain only on a full machine and lose up to 7% on a half-empty one.
//
// Of the cuts tried at 2^22 to 2^25 (blocks of 2^14 to 2^19 words, columns
// of 64 to 1024 residues), blocks of 2^18 with columns of 1024 ran fastest
// from 2^24 on (blocks of 2^16 with columns of 256: 0.95 to 1.04 there);
// with 15 runs at once at 2^23, blocks of 2^17 or 2^18 with columns of 256
// to 1024 ran alike, and blocks of 2^16 with columns of 256 0.95 times as
// fast.
// The many threads' cut (block_length_for, column_width_for) ran 1.05 to
// 1.25 times as long as the depth-first order on one thread at every
// length, so a many-thread run whose helpers are held back
// (threads_taking_parts() == 1) keeps that order.
//
// Measured again after the first half's stages joined the top sweep (the
// same machine, 512-bit path, K runs in passes against K in the
// depth-first order, steps a second in all, one or two rounds of 4 s;
// alone, in turns in one process), the passes won only where other runs
// shared the machine:
//
//             alone        K = 4      8          15
//   2^23      0.93-0.95    0.94       1.02-1.07  1.05
//   2^24      0.95-0.97    0.92                  1.20
//
// So from one_thread_passes_length on the order adapts as a run goes
// (fast/order_choice.h): it starts in the passes and takes the
// depth-first order where timed turns find that faster.
constexpr std::int32_t one_thread_passes_length = 1 << 23;
constexpr std::int32_t one_thread_block_length = 1 << 18;
constexpr std::int32_t one_thread_column_width = 1024;

// The set-up check (fast_engine.h, check_path) takes one step of this many
// words, or of the run's length where that is fewer: the held residue and
// the 512-bit path's own choice begin here, so the check meets the kernels
// of every path. The whole check (the layout, the tables and both engines'
// steps) took 2.6 to 2.7 ms the first time in a process, 1.9 to 2.1 ms
// after, on one Zen 5 core (bench/path_check, three runs).
constexpr std::int32_t check_length = 1 << 14;

struct length_plan {
  // The transforms in vector lanes, from smallest_fast_length words on
  // (transform/tables.h); shorter ones are the plain transforms.
  bool transform_in_lanes = false;
  // The residue held in the transform's order between steps.
  bool held_in_transform_order = false;
  // The kernels' instruction set, and its passes.
  vector_path path = vector_path::avx2;
  const transform_passes* transform = nullptr;
  const fast_scrambled::row_passes* rows = nullptr;
  // The threads the parts run on, the calling one included.
  std::int32_t threads = 1;
  // The transform in passes (DESIGN.md, "In parts"): blocks of block_length
  // words (and of half that) in the block passes, the stages above them in
  // columns of 2 column_width residues modulo block_length / 2
  // (transform/columns.h). In parts where more than one thread takes them
  // (transform_in_parts); on the calling thread alone where
  // passes_on_one_thread, else in the blocks' depth-first order.
  bool transform_in_parts = false;
  bool passes_on_one_thread = false;
  // On the calling thread alone the order of each squaring is chosen as
  // the run goes (fast/order_choice.h), starting in the passes.
  bool one_thread_order_adapts = false;
  std::int32_t block_length = 0;
  std::int32_t column_width = 0;
  // The block and column tables are built.
  bool transform_in_passes() const { return transform_in_parts || passes_on_one_thread; }
};

extern length_plan plan;

// The transform's order on the calling thread alone, where the set-up may
// pick either (from parts_length words on).
enum class one_thread_order { picked, depth_first, passes, adapts };

// In place of what the set-up picks, for the tests and the benchmarks alone:
// the threads, the block length and the column width (each 0 to keep the
// set-up's pick), and the order on one thread. Before set_up_run.
struct forced_schedule {
  std::int32_t threads = 0;
  std::int32_t block_length = 0;
  std::int32_t column_width = 0;
  one_thread_order order = one_thread_order::picked;
};
void force_schedule(const forced_schedule& schedule);

}  // namespace fast
}  // namespace tarvo
