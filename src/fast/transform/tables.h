// Tables of the fast engine, built once at set-up from cn and sn: the same
// values the plain engine reads, stored in the order the vector kernels use
// them, and the origins of the small blocks that run side by side in lanes.
#pragma once

#include <cstdint>

#include "fast/plan.h"
#include "fast/transform/kernels.h"

namespace tarvo {
namespace fast {

// Blocks up to this length run whole inside one kernel, a vector's lanes of
// blocks at a time; longer blocks run stage by stage with lanes across k.
constexpr std::int32_t leaf_length = 128;
constexpr std::int32_t smallest_fast_length = 2 * leaf_length;

// Position of the twiddle of k (1 <= k < L/8) of a leaf stage of length L in
// the table of leaf twiddles.
constexpr std::int32_t leaf_twiddle_index(std::int32_t L, std::int32_t k) {
  std::int32_t index = 0;
  for (std::int32_t shorter = 16; shorter < L; shorter *= 2) index += shorter / 8 - 1;
  return index + k - 1;
}

// The twiddles of a stage of length L for k = 0 .. L/8, the values the plain
// stage fetches for each k, as four arrays, so that any run of consecutive k
// loads as four vectors. The entries for k = 0 and k = L/8 are never used:
// those butterflies take no table.
struct stage_twiddles {
  const double* c1;
  const double* s1;
  const double* c3;
  const double* s3;
};

struct engine_tables {
  // For a stage of length L > leaf_length, indexed by log2 L.
  stage_twiddles stage[32] = {};
  twiddles<double> leaf[leaf_length] = {};
  // Aligned chunks of leaf_length positions: a whole block of that length, or
  // the two quarter blocks of half that length of a block twice as long.
  std::int32_t* whole_leaves = nullptr;
  std::int32_t whole_count = 0;
  std::int32_t* paired_leaves = nullptr;
  std::int32_t paired_count = 0;
  // The squaring's own work array, on a cache-line boundary so that no
  // aligned vector of words straddles two lines.
  double* work = nullptr;
  // The multiplication's second factor's, on a line boundary too.
  double* factor_work = nullptr;
  // The weights of a squaring step in the order of the transform,
  // two_to_phi[permute[i]] and two_to_minusphi[permute[i]], for the leaf
  // passes to multiply by as they load and store.
  double* phi_scrambled = nullptr;
  double* minusphi_scrambled = nullptr;
  double* storage = nullptr;
  double* work_storage = nullptr;
  double* factor_work_storage = nullptr;
  // Where the transform runs in passes (plan.transform_in_passes()): the
  // blocks of the block passes, the longest first, and each thread's room
  // for a column (columns.h).
  std::int32_t* block_origins = nullptr;
  std::int32_t* block_lengths = nullptr;
  std::int32_t block_count = 0;
  double* column_rooms = nullptr;
  std::int32_t column_room_length = 0;
};

extern engine_tables tables;

// In transforms longer than four times this length, blocks up to it run
// whole, leaves and stages, while they sit in the caches: the leaves are then
// not one pass of their own through memory before the stages. Shorter
// transforms keep the one leaf pass, which leaves fewer groups part-filled.
constexpr std::int32_t cached_block_length = 1 << 15;

// The leaf chunks whose origins lie in [begin, end), from both lists.
struct leaf_range {
  const std::int32_t* whole;
  std::int32_t whole_count;
  const std::int32_t* paired;
  std::int32_t paired_count;
};
leaf_range leaves_within(std::int32_t begin, std::int32_t end);

// Builds the tables for the current n (at least smallest_fast_length), the
// weights of the layout (layout/words.h) among them.
void build_fast_tables();
void release_fast_tables();

// Heap bytes that build_fast_tables allocates for `length` words under the
// plan p.
unsigned long long fast_table_bytes(std::int32_t length, const length_plan& p);

}  // namespace fast
}  // namespace tarvo
