// The bytes one held step of the fast engine moves through memory, by its own
// count: pass by pass, from the plan the set-up made (fast::plan) and the
// same walks over the blocks that the passes take. Counted: the words, the
// weights in the transform's order, the stages' twiddles, the leaf lists, the
// held pass's row tables and the checkpoint's copy. The rules:
//
// - A block of at most fast::cached_block_length words that runs whole (its
//   leaves and stages, or a column's stages in its room) moves its words in
//   once and out once, and reads its weights once.
// - A stage of a longer block reads and writes that block's words and
//   reads that stage's twiddles.
// - A table is read by every pass that uses it, whatever the caches kept.
// - The rare work is left out: the repair of words redone the plain way, the
//   carries settled across ranges, a declined step.
#pragma once

#include <vector>

namespace tarvo_bench {

struct pass_traffic {
  const char* name;
  double read_bytes, written_bytes;
};

// After set_up_run on the fast engine, from 2^18 words on: the passes of a
// step in their order, in the blocks' depth-first order or in the passes
// (in parts, or on one thread where it takes them) as the plan has it.
std::vector<pass_traffic> step_traffic();

// The sum of a step's passes, read and written.
double bytes_moved(const std::vector<pass_traffic>& passes);

}  // namespace tarvo_bench
