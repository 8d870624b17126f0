// The fast inverse transform: the longer blocks depth first, largest stage
// first, with lanes across consecutive k; then the leaf chunks a vector's
// lanes at a time, each ending with its two-point butterflies and the
// division by n. For the paths' translation units only (DESIGN.md, "Vector
// paths").
#pragma once

#include "base/runner.h"
#include "fast/transform/groups.h"
#include "fast/transform/leaves.h"
#include "fast/transform/tables.h"
#include "layout/transform_tables.h"

namespace tarvo {
namespace fast {

template <class P, std::int32_t Half>
TARVO_PATH_TARGET void inverse_leaf_group(double* z, const std::int32_t* origins, std::int32_t i,
                                          std::int32_t count, const double* weight) {
  const leaf_chunks<P> g(z, origins, i, count);
  const leaf_chunks<P> after(z, origins, i + g.lanes, count);
  const leaf_chunks<P>* next = leaves_ask_ahead() ? &after : nullptr;
  vector_of<P> lanes[leaf_length];
  load_lanes<P>(lanes, g);
  // n is a power of two, so every product by 1/n equals the division by n.
  const double s = 1.0 / static_cast<double>(n);
#pragma GCC unroll 2
  for (std::int32_t base = 0; base < leaf_length; base += Half) {
    if (weight != nullptr) {
      inverse_leaf_to<P, true, Half>(lanes, g, next, weight, s, base);
    } else {
      inverse_leaf_to<P, false, Half>(lanes, g, next, nullptr, s, base);
    }
  }
}

template <class P, std::int32_t Half>
TARVO_PATH_TARGET void inverse_leaf_list(double* z, const std::int32_t* origins,
                                         std::int32_t count, const double* weight) {
  for (std::int32_t i = 0; i < count; i += group_lanes<P>) {
    inverse_leaf_group<P, Half>(z, origins, i, count, weight);
  }
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void inverse_group(double* block, std::int32_t k, std::int32_t q4,
                                                  const stage_twiddles& w) {
  group_vectors<vector_of<P>> g = load_group<P>(block, k, q4);
  inverse_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, load_twiddles<P>(w, k));
  store_group<P>(block, k, q4, g);
}

// Groups [from, to) of the stage of the block of length L.
template <class P>
TARVO_PATH_TARGET void inverse_groups(double* block, std::int32_t L, std::int32_t from,
                                      std::int32_t to) {
  constexpr std::int32_t lanes = group_lanes<P>;
  const std::int32_t q4 = L / 4;
  const stage_twiddles& w = twiddles_of_stage(L);
  for (std::int32_t g = from; g < to; ++g) inverse_group<P>(block, lanes * g + 1, q4, w);
}

// As in the forward stage, the k = q8 butterfly overwrites the last lane of
// the last group. `groups` runs groups [0, count).
template <class P, class Groups>
TARVO_INLINE TARVO_PATH_TARGET void inverse_stage_with(double* block, std::int32_t L,
                                                       Groups groups) {
  const std::int32_t q4 = L / 4, q8 = L / 8;
  double* e = block + q8;
  double e1 = e[0], e2 = e[q4], e3 = e[2 * q4], e4 = e[3 * q4];
  inverse_eighth(e1, e2, e3, e4);
  inverse_corner(block[0], block[q4], block[2 * q4], block[3 * q4]);
  groups(q8 / group_lanes<P>);
  e[0] = e1;
  e[q4] = e2;
  e[2 * q4] = e3;
  e[3 * q4] = e4;
}

template <class P>
TARVO_PATH_TARGET void inverse_stage(double* block, std::int32_t L) {
  inverse_stage_with<P>(block, L,
                        [=](std::int32_t count) { inverse_groups<P>(block, L, 0, count); });
}

// The mirror of forward_trip: the block's two groups that feed the half's
// group at k, then that group in registers.
struct inverse_trip {
  template <class V>
  static TARVO_INLINE void butterflies(group_vectors<V>& g, const twiddles<V>& w) {
    inverse_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, w);
  }
  // The block's two groups' quarters stored, and their half's positions
  // as the half's group at k through its butterflies.
  template <class P>
  static TARVO_INLINE TARVO_PATH_TARGET void into_half(double* block, std::int32_t k,
                                                       std::int32_t q4,
                                                       const block_groups<vector_of<P>>& b,
                                                       const stage_twiddles& half) {
    store_quarters<P>(block, k, q4, b.at);
    store_quarters<P>(block, mirrored_k<P>(k, q4), q4, b.mirrored);
    group_vectors<vector_of<P>> h = half_of_groups<P>(b);
    butterflies(h, load_twiddles<P>(half, k));
    store_group<P>(block, k, q4 / 2, h);
  }
  template <class P>
  static TARVO_INLINE TARVO_PATH_TARGET void group(double* block, std::int32_t k, std::int32_t q4,
                                                   const stage_twiddles& half,
                                                   const stage_twiddles& w) {
    block_groups<vector_of<P>> b = load_block_groups<P>(block, k, q4);
    run_block_groups<P, inverse_trip>(b, k, q4, w);
    into_half<P>(block, k, q4, b, half);
  }
};

// The corner, the k = q8 butterfly and the last group of the stage of the
// first half of the block of length L.
template <class P>
TARVO_PATH_TARGET void inverse_half_last_group(double* block, std::int32_t L) {
  inverse_stage_with<P>(block, L / 2, [=](std::int32_t count) {
    inverse_groups<P>(block, L / 2, count - 1, count);
  });
}

// The block's own stage and the stage of its first half in one trip, in
// the reverse of forward_two_stages' order: the block's corner and k = q8
// butterfly, the block's two groups that feed the half's last group, then
// the half's corner, last group and k = q8 butterfly, then the rest.
template <class P>
TARVO_PATH_TARGET void inverse_two_stages(double* block, std::int32_t L) {
  const std::int32_t q4 = L / 4, q8 = L / 8;
  inverse_eighth(block[q8], block[q8 + q4], block[q8 + 2 * q4], block[q8 + 3 * q4]);
  inverse_corner(block[0], block[q4], block[2 * q4], block[3 * q4]);
  run_last_block_groups<P, inverse_trip>(block, L);
  inverse_half_last_group<P>(block, L);
  with_fixed_length(L, [=](auto length) {
    two_stage_groups<P, inverse_trip>(block, length, last_half_group<P>(L));
  });
}

template <class P>
TARVO_PATH_TARGET void inverse_tree(double* block, std::int32_t L);

template <class P>
TARVO_PATH_TARGET void inverse_quarter_trees(double* block, std::int32_t L) {
  if (L / 4 > leaf_length) {
    inverse_tree<P>(block + L / 2, L / 4);
    inverse_tree<P>(block + 3 * L / 4, L / 4);
  }
}

// The stages of every block below the block of length L, once the block's
// own stage has run: its first half and its last two quarters.
template <class P>
TARVO_PATH_TARGET void inverse_subtrees(double* block, std::int32_t L) {
  if (L / 2 > leaf_length) inverse_tree<P>(block, L / 2);
  inverse_quarter_trees<P>(block, L);
}

// Where the first half is longer than a leaf, its stage runs with the
// block's, before the half's subtrees and the quarters (on the paths that
// run two stages at once).
template <class P>
TARVO_PATH_TARGET void inverse_tree(double* block, std::int32_t L) {
  if constexpr (runs_two_stages_at_once<P>) {
    if (L / 2 > leaf_length) {
      inverse_two_stages<P>(block, L);
      inverse_subtrees<P>(block, L / 2);
      inverse_quarter_trees<P>(block, L);
      return;
    }
  }
  inverse_stage<P>(block, L);
  inverse_subtrees<P>(block, L);
}

template <class P>
TARVO_PATH_TARGET void inverse_leaves_within(double* z, const double* weight, std::int32_t begin,
                                             std::int32_t end) {
  const leaf_range r = leaves_within(begin, end);
  inverse_leaf_list<P, leaf_length>(z, r.whole, r.whole_count, weight);
  inverse_leaf_list<P, leaf_length / 2>(z, r.paired, r.paired_count, weight);
}

template <class P>
TARVO_PATH_TARGET void inverse_blocks_below(double* z, const double* weight, std::int32_t origin,
                                            std::int32_t L);

// The block of length L at z + origin, in the reverse of forward_block's
// order: a longer block its own stage first, then the blocks below it; a
// block that fits in the caches its stages and then its leaves.
template <class P>
TARVO_PATH_TARGET void inverse_block(double* z, const double* weight, std::int32_t origin,
                                     std::int32_t L) {
  if (L <= cached_block_length) {
    if (L > leaf_length) inverse_tree<P>(z + origin, L);
    inverse_leaves_within<P>(z, weight, origin, origin + L);
    return;
  }
  inverse_stage<P>(z + origin, L);
  inverse_blocks_below<P>(z, weight, origin, L);
}

template <class P>
TARVO_PATH_TARGET void inverse_quarter_blocks(double* z, const double* weight,
                                              std::int32_t origin, std::int32_t L) {
  inverse_block<P>(z, weight, origin + L / 2, L / 4);
  inverse_block<P>(z, weight, origin + 3 * L / 4, L / 4);
}

// The blocks below the block of length L at z + origin, longer than the
// caches hold.
template <class P>
TARVO_PATH_TARGET void inverse_blocks_below(double* z, const double* weight, std::int32_t origin,
                                            std::int32_t L) {
  inverse_block<P>(z, weight, origin, L / 2);
  inverse_quarter_blocks<P>(z, weight, origin, L);
}

// In the reverse of forward_below_top's order.
template <class P>
TARVO_PATH_TARGET void inverse_below_top(double* z, const double* weight) {
  if (n <= 4 * cached_block_length) {
    inverse_subtrees<P>(z, n);
    inverse_leaves_within<P>(z, weight, 0, n);
    return;
  }
  inverse_blocks_below<P>(z, weight, 0, n);
}

// In the reverse of forward_below_half's order.
template <class P>
TARVO_PATH_TARGET void inverse_below_half(double* z, const double* weight) {
  inverse_blocks_below<P>(z, weight, 0, n / 2);
  inverse_quarter_blocks<P>(z, weight, 0, n);
}

template <class P>
TARVO_PATH_TARGET void inverse_blocks(double* z, const double* weight) {
  run_each(tables.block_count, [=](std::int32_t i) {
    inverse_block<P>(z, weight, tables.block_origins[i], tables.block_lengths[i]);
  });
}

}  // namespace fast
}  // namespace tarvo
