// The fast forward transform: leaf chunks four at a time, then the longer
// blocks depth first, each stage with lanes across four consecutive k.
#include "base/runner.h"
#include "fast/plan.h"
#include "fast/transform/leaves.h"
#include "fast/transform/passes.h"
#include "fast/transform/tables.h"
#include "fast/transform/transform.h"
#include "plain/transform.h"

namespace tarvo {
namespace fast {

namespace {

template <std::int32_t Half>
TARVO_AVX2 void forward_leaf_group(double* z, const std::int32_t* origins, std::int32_t i,
                                   std::int32_t count, const double* weight) {
  const leaf_chunks g(z, origins, i, count);
  v4d lanes[leaf_length];
  if (weight != nullptr) {
    load_lanes<true>(lanes, g.chunk, g.offset, weight);
  } else {
    load_lanes<false>(lanes, g.chunk, g.offset, nullptr);
  }
  forward_leaf<v4d, Half>(lanes);
  if constexpr (Half != leaf_length) forward_leaf<v4d, Half>(lanes + Half);
  store_lanes<false>(lanes, g.chunk, g.offset, nullptr);
}

template <std::int32_t Half>
TARVO_AVX2 void forward_leaf_list(double* z, const std::int32_t* origins, std::int32_t count,
                                  const double* weight) {
  for (std::int32_t i = 0; i < count; i += 4) forward_leaf_group<Half>(z, origins, i, count, weight);
}

// Lanes k .. k + 3 of positions block + k (+ quarters) and, reversed,
// block + q4 - k (+ quarters).
__attribute__((always_inline)) TARVO_AVX2 inline void forward_group(double* block, std::int32_t k, std::int32_t q4,
                                     const double* w) {
  group_vectors g = load_group(block, k, q4);
  forward_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, load_twiddles(w));
  store_group(block, k, q4, g);
}

TARVO_AVX2 void forward_tree(double* block, std::int32_t L);

// The stages of every block that the stage of the block of length L rests
// on: its first half and its last two quarters.
TARVO_AVX2 void forward_subtrees(double* block, std::int32_t L) {
  if (L / 2 > leaf_length) forward_tree(block, L / 2);
  if (L / 4 > leaf_length) {
    forward_tree(block + L / 2, L / 4);
    forward_tree(block + 3 * L / 4, L / 4);
  }
}

TARVO_AVX2 void forward_tree(double* block, std::int32_t L) {
  forward_subtrees(block, L);
  forward_stage(block, L);
}

TARVO_AVX2 void forward_leaves_within(double* z, const double* weight, std::int32_t begin,
                                      std::int32_t end) {
  const leaf_range r = leaves_within(begin, end);
  forward_leaf_list<leaf_length>(z, r.whole, r.whole_count, weight);
  forward_leaf_list<leaf_length / 2>(z, r.paired, r.paired_count, weight);
}

// The block of length L at z + origin from its inputs: the leaves and the
// stages of a block that fits in the caches together, the longer blocks down
// to such blocks first and then their own stage.
TARVO_AVX2 void forward_block(double* z, const double* weight, std::int32_t origin, std::int32_t L) {
  if (L <= cached_block_length) {
    forward_leaves_within(z, weight, origin, origin + L);
    if (L > leaf_length) forward_tree(z + origin, L);
    return;
  }
  forward_block(z, weight, origin, L / 2);
  forward_block(z, weight, origin + L / 2, L / 4);
  forward_block(z, weight, origin + 3 * L / 4, L / 4);
  forward_stage(z + origin, L);
}

// Groups [from, to) of the stage of the block of length L, group g at
// k = 4 g + 1.
TARVO_AVX2 void forward_groups(double* block, std::int32_t L, std::int32_t from, std::int32_t to) {
  const std::int32_t q4 = L / 4;
  const double* w = tables.stage[__builtin_ctz(static_cast<unsigned>(L))];
  for (std::int32_t g = from; g < to; ++g) forward_group(block, 4 * g + 1, q4, w + 16 * g);
}

// The group holding k = q8 also computes a butterfly there, in its last lane
// and in the same four positions; the k = q8 butterfly, from inputs read
// before the groups, overwrites them. `groups` runs groups [0, count).
template <class Groups>
TARVO_AVX2 inline void forward_stage_with(double* block, std::int32_t L, Groups groups) {
  const std::int32_t q4 = L / 4, q8 = L / 8;
  double* e = block + q8;
  double e1 = e[0], e2 = e[q4], e3 = e[2 * q4], e4 = e[3 * q4];
  forward_eighth(e1, e2, e3, e4);
  forward_corner(block[0], block[2 * q4], block[3 * q4]);
  groups((q8 + 3) / 4);
  e[0] = e1;
  e[q4] = e2;
  e[2 * q4] = e3;
  e[3 * q4] = e4;
}

// The stage's groups in four parts at once.
TARVO_AVX2 void forward_stage_together(double* block, std::int32_t L) {
  forward_stage_with(block, L, [=](std::int32_t count) {
    run_in_quarters(count, [=](std::int32_t from, std::int32_t to) {
      forward_groups(block, L, from, to);
    });
  });
}

}  // namespace

TARVO_AVX2 void forward_stage(double* block, std::int32_t L) {
  forward_stage_with(block, L, [=](std::int32_t count) { forward_groups(block, L, 0, count); });
}

// The first half's first half and last two quarters, and the last two
// quarters, rest on nothing but their own words: they run at once, then the
// first half's stage in parts of its groups. Alone, the leaves of a
// transform that fits in the caches run as one pass before its stages.
TARVO_AVX2 void forward_below_top(double* z, const double* weight) {
  if (parallel_width() > 1) {
    run_together([=] { forward_block(z, weight, 0, n / 4); },
                 [=] {
                   forward_block(z, weight, n / 4, n / 8);
                   forward_block(z, weight, 3 * (n / 8), n / 8);
                 },
                 [=] { forward_block(z, weight, n / 2, n / 4); },
                 [=] { forward_block(z, weight, 3 * (n / 4), n / 4); });
    forward_stage_together(z, n / 2);
    return;
  }
  if (n <= 4 * cached_block_length) {
    forward_leaves_within(z, weight, 0, n);
    forward_subtrees(z, n);
    return;
  }
  forward_block(z, weight, 0, n / 2);
  forward_block(z, weight, n / 2, n / 4);
  forward_block(z, weight, 3 * (n / 4), n / 4);
}

}  // namespace fast

void fast_forward(double* z) {
  if (!fast::plan.transform_in_lanes) {
    fft_real_to_hermitian(z);
    return;
  }
  fast::forward_below_top(z, nullptr);
  fast::forward_stage(z, n);
}

}  // namespace tarvo
