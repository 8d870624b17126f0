#include "model.h"

#include <cstdint>

#include "fast/held/scrambled.h"
#include "fast/plan.h"
#include "fast/transform/tables.h"
#include "layout/transform_tables.h"

namespace tarvo_bench {

namespace {

using tarvo::fast::cached_block_length;
using tarvo::fast::plan;
using tarvo::fast::tables;

constexpr double word_bytes = sizeof(double);
// The held pass's row tables: row_lines (4 bytes) and row_classes (8) per row.
constexpr double row_table_bytes = sizeof(std::int32_t) + sizeof(std::uint64_t);
// The held pass keeps a copy of the words every this many steps
// (held_residue.cpp).
constexpr double steps_per_checkpoint = 64;

// c1, s1, c3 and s3 for k = 1 .. L/8 of the stage of length L.
double twiddle_bytes(std::int32_t L) { return 4.0 * (L / 8) * word_bytes; }

// The leaf origins that the block passes look up: both lists, once a pass.
double leaf_list_bytes() {
  return static_cast<double>(tables.whole_count + tables.paired_count) * sizeof(std::int32_t);
}

// A block that runs whole in the caches: its words in and out, its weights
// read once.
void add_whole_block(pass_traffic& p, std::int32_t L) {
  p.read_bytes += 2.0 * L * word_bytes;
  p.written_bytes += L * word_bytes;
}

void add_stage(pass_traffic& p, std::int32_t L) {
  p.read_bytes += L * word_bytes + twiddle_bytes(L);
  p.written_bytes += L * word_bytes;
}

// forward_block's walk (the inverse's is its mirror, with the same blocks
// and stages): the blocks up to cached_block_length whole, then the stages
// of the longer ones.
void add_block_walk(pass_traffic& whole, pass_traffic& stages, std::int32_t L) {
  if (L <= cached_block_length) {
    add_whole_block(whole, L);
    return;
  }
  add_block_walk(whole, stages, L / 2);
  add_block_walk(whole, stages, L / 4);
  add_block_walk(whole, stages, L / 4);
  add_stage(stages, L);
}

// In the blocks' own depth-first order below the top stage, then the top
// stages with the squaring, then the inverse. On the 512-bit path, which
// runs two stages at once, the first half's stages join the top sweep
// where that half is longer than the caches' blocks (square_depth_first).
void add_depth_first_transform(std::vector<pass_traffic>& passes) {
  const std::int32_t n = tarvo::n;
  const bool half_joins_top =
      plan.path == tarvo::fast::vector_path::avx512 && n > 4 * cached_block_length;
  pass_traffic whole{"forward, short blocks whole", leaf_list_bytes(), 0};
  pass_traffic stages{"forward, long blocks' stages", 0, 0};
  if (half_joins_top) {
    for (const std::int32_t L : {n / 4, n / 8, n / 8, n / 4, n / 4}) {
      add_block_walk(whole, stages, L);
    }
  } else {
    for (const std::int32_t L : {n / 2, n / 4, n / 4}) add_block_walk(whole, stages, L);
  }
  pass_traffic top{
      half_joins_top ? "top stages, the half's and squaring" : "top stages and squaring", 0, 0};
  add_stage(top, n);
  if (half_joins_top) top.read_bytes += twiddle_bytes(n / 2);
  pass_traffic inverse_stages{"inverse, long blocks' stages", stages.read_bytes,
                              stages.written_bytes};
  pass_traffic inverse_whole{"inverse, short blocks whole", whole.read_bytes, whole.written_bytes};
  passes.insert(passes.end(), {whole, stages, top, inverse_stages, inverse_whole});
}

// In passes: the block passes, each block once (a part walks a block longer
// than cached_block_length as forward_block does, its long stages on words
// its core's caches hold: at most 2^17 words on many threads, 2^18 on
// one), and the columns between them, which bring every word into a room
// and back once and read the twiddles of every stage they run.
void add_transform_in_passes(std::vector<pass_traffic>& passes) {
  const std::int32_t n = tarvo::n;
  pass_traffic blocks{"forward block pass", leaf_list_bytes(), 0};
  for (std::int32_t i = 0; i < tables.block_count; ++i) {
    add_whole_block(blocks, tables.block_lengths[i]);
  }
  pass_traffic columns{"column pass (stages above blocks, squaring)", n * word_bytes,
                       n * word_bytes};
  for (std::int32_t L = 2 * plan.block_length; L < n; L *= 2) {
    columns.read_bytes += 2.0 * twiddle_bytes(L);  // a forward and an inverse stage
  }
  columns.read_bytes += twiddle_bytes(n);
  const pass_traffic inverse{"inverse block pass", blocks.read_bytes, blocks.written_bytes};
  passes.insert(passes.end(), {blocks, columns, inverse});
}

// The held pass reads and writes every word once, with each row's tables,
// and each range's lead-in reads the rows below it.
pass_traffic held_pass() {
  using namespace tarvo::fast_scrambled;
  const double n = tarvo::n;
  const double lead_ins = row_range_count(plan.threads) * lead_in_rows * lanes * word_bytes;
  return {"held pass (rounding, carries, balancing)",
          n * word_bytes + n / lanes * row_table_bytes + lead_ins, n * word_bytes};
}

}  // namespace

std::vector<pass_traffic> step_traffic() {
  std::vector<pass_traffic> passes;
  // In the order the plan's threads take, all of them taking parts.
  if (plan.threads > 1 ? plan.transform_in_parts : plan.passes_on_one_thread) {
    add_transform_in_passes(passes);
  } else {
    add_depth_first_transform(passes);
  }
  passes.push_back(held_pass());
  const double copy = tarvo::n * word_bytes / steps_per_checkpoint;
  passes.push_back({"checkpoint copy, a 64th", copy, copy});
  return passes;
}

double bytes_moved(const std::vector<pass_traffic>& passes) {
  double total = 0.0;
  for (const pass_traffic& p : passes) total += p.read_bytes + p.written_bytes;
  return total;
}

}  // namespace tarvo_bench
