// The fast inverse transform: the longer blocks depth first, largest stage
// first, with lanes across four consecutive k; then the leaf chunks four at a
// time, each ending with its two-point butterflies and the division by n.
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

// n is a power of two, so every product by 1/n equals the division by n.
template <class T>
TARVO_AVX2 inline void divide_by_n(T* p, std::int32_t count) {
  const T s = splat<T>(1.0 / static_cast<double>(n));
  for (std::int32_t i = 0; i < count; ++i) p[i] = p[i] * s;
}

template <std::int32_t Half>
TARVO_AVX2 void inverse_leaf_group(double* z, const std::int32_t* origins, std::int32_t i,
                                   std::int32_t count, const double* weight) {
  const leaf_chunks g(z, origins, i, count);
  v4d lanes[leaf_length];
  load_lanes<false>(lanes, g.chunk, g.offset, nullptr);
  inverse_leaf<v4d, Half>(lanes);
  if constexpr (Half != leaf_length) inverse_leaf<v4d, Half>(lanes + Half);
  divide_by_n(lanes, leaf_length);
  if (weight != nullptr) {
    store_lanes<true>(lanes, g.chunk, g.offset, weight);
  } else {
    store_lanes<false>(lanes, g.chunk, g.offset, nullptr);
  }
}

template <std::int32_t Half>
TARVO_AVX2 void inverse_leaf_list(double* z, const std::int32_t* origins, std::int32_t count,
                                  const double* weight) {
  for (std::int32_t i = 0; i < count; i += 4) inverse_leaf_group<Half>(z, origins, i, count, weight);
}

__attribute__((always_inline)) TARVO_AVX2 inline void inverse_group(double* block, std::int32_t k, std::int32_t q4,
                                     const double* w) {
  group_vectors g = load_group(block, k, q4);
  inverse_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, load_twiddles(w));
  store_group(block, k, q4, g);
}

TARVO_AVX2 void inverse_tree(double* block, std::int32_t L);

// The stages of every block below the block of length L, once the block's
// own stage has run: its first half and its last two quarters.
TARVO_AVX2 void inverse_subtrees(double* block, std::int32_t L) {
  if (L / 2 > leaf_length) inverse_tree(block, L / 2);
  if (L / 4 > leaf_length) {
    inverse_tree(block + L / 2, L / 4);
    inverse_tree(block + 3 * L / 4, L / 4);
  }
}

TARVO_AVX2 void inverse_tree(double* block, std::int32_t L) {
  inverse_stage(block, L);
  inverse_subtrees(block, L);
}

TARVO_AVX2 void inverse_leaves_within(double* z, const double* weight, std::int32_t begin,
                                      std::int32_t end) {
  const leaf_range r = leaves_within(begin, end);
  inverse_leaf_list<leaf_length>(z, r.whole, r.whole_count, weight);
  inverse_leaf_list<leaf_length / 2>(z, r.paired, r.paired_count, weight);
}

// The block of length L at z + origin, in the reverse of forward_block's
// order: a longer block its own stage first, then the blocks below it; a
// block that fits in the caches its stages and then its leaves.
TARVO_AVX2 void inverse_block(double* z, const double* weight, std::int32_t origin, std::int32_t L) {
  if (L <= cached_block_length) {
    if (L > leaf_length) inverse_tree(z + origin, L);
    inverse_leaves_within(z, weight, origin, origin + L);
    return;
  }
  inverse_stage(z + origin, L);
  inverse_block(z, weight, origin, L / 2);
  inverse_block(z, weight, origin + L / 2, L / 4);
  inverse_block(z, weight, origin + 3 * L / 4, L / 4);
}

// Groups [from, to) of the stage of the block of length L, group g at
// k = 4 g + 1.
TARVO_AVX2 void inverse_groups(double* block, std::int32_t L, std::int32_t from, std::int32_t to) {
  const std::int32_t q4 = L / 4;
  const double* w = tables.stage[__builtin_ctz(static_cast<unsigned>(L))];
  for (std::int32_t g = from; g < to; ++g) inverse_group(block, 4 * g + 1, q4, w + 16 * g);
}

// As in the forward stage, the k = q8 butterfly overwrites the last lane of
// the last group. `groups` runs groups [0, count).
template <class Groups>
TARVO_AVX2 inline void inverse_stage_with(double* block, std::int32_t L, Groups groups) {
  const std::int32_t q4 = L / 4, q8 = L / 8;
  double* e = block + q8;
  double e1 = e[0], e2 = e[q4], e3 = e[2 * q4], e4 = e[3 * q4];
  inverse_eighth(e1, e2, e3, e4);
  inverse_corner(block[0], block[q4], block[2 * q4], block[3 * q4]);
  groups((q8 + 3) / 4);
  e[0] = e1;
  e[q4] = e2;
  e[2 * q4] = e3;
  e[3 * q4] = e4;
}

// The stage's groups in four parts at once.
TARVO_AVX2 void inverse_stage_together(double* block, std::int32_t L) {
  inverse_stage_with(block, L, [=](std::int32_t count) {
    run_in_quarters(count, [=](std::int32_t from, std::int32_t to) {
      inverse_groups(block, L, from, to);
    });
  });
}

}  // namespace

TARVO_AVX2 void inverse_stage(double* block, std::int32_t L) {
  inverse_stage_with(block, L, [=](std::int32_t count) { inverse_groups(block, L, 0, count); });
}

// In the reverse of forward_below_top's order: the first half's stage in
// parts of its groups, then the blocks below it and the last two quarters at
// once; alone, as the plain order has it.
TARVO_AVX2 void inverse_below_top(double* z, const double* weight) {
  if (parallel_width() > 1) {
    inverse_stage_together(z, n / 2);
    run_together([=] { inverse_block(z, weight, 0, n / 4); },
                 [=] {
                   inverse_block(z, weight, n / 4, n / 8);
                   inverse_block(z, weight, 3 * (n / 8), n / 8);
                 },
                 [=] { inverse_block(z, weight, n / 2, n / 4); },
                 [=] { inverse_block(z, weight, 3 * (n / 4), n / 4); });
    return;
  }
  if (n <= 4 * cached_block_length) {
    inverse_subtrees(z, n);
    inverse_leaves_within(z, weight, 0, n);
    return;
  }
  inverse_block(z, weight, 0, n / 2);
  inverse_block(z, weight, n / 2, n / 4);
  inverse_block(z, weight, 3 * (n / 4), n / 4);
}

}  // namespace fast

void fast_inverse(double* z) {
  if (!fast::plan.transform_in_lanes) {
    fftinv_hermitian_to_real(z);
    return;
  }
  fast::inverse_stage(z, n);
  fast::inverse_below_top(z, nullptr);
}

}  // namespace tarvo
