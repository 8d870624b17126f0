// The fast forward transform: leaf chunks a vector's lanes at a time, then
// the longer blocks depth first, each stage with lanes across consecutive k.
// For the paths' translation units only (DESIGN.md, "Vector paths").
#pragma once

#include "base/runner.h"
#include "fast/transform/groups.h"
#include "fast/transform/leaves.h"
#include "fast/transform/tables.h"
#include "layout/transform_tables.h"

namespace tarvo {
namespace fast {

template <class P, std::int32_t Half>
TARVO_PATH_TARGET void forward_leaf_group(double* z, const std::int32_t* origins, std::int32_t i,
                                          std::int32_t count, const double* weight) {
  const leaf_chunks<P> g(z, origins, i, count);
  const leaf_chunks<P> after(z, origins, i + g.lanes, count);
  const leaf_chunks<P>* next = leaves_ask_ahead() ? &after : nullptr;
  vector_of<P> lanes[leaf_length];
#pragma GCC unroll 2
  for (std::int32_t base = 0; base < leaf_length; base += Half) {
    if (weight != nullptr) {
      forward_leaf_from<P, true, Half>(lanes, g, next, weight, base);
    } else {
      forward_leaf_from<P, false, Half>(lanes, g, next, nullptr, base);
    }
  }
  store_lanes<P>(lanes, g);
}

template <class P, std::int32_t Half>
TARVO_PATH_TARGET void forward_leaf_list(double* z, const std::int32_t* origins,
                                         std::int32_t count, const double* weight) {
  for (std::int32_t i = 0; i < count; i += group_lanes<P>) {
    forward_leaf_group<P, Half>(z, origins, i, count, weight);
  }
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void forward_group(double* block, std::int32_t k, std::int32_t q4,
                                                  const stage_twiddles& w) {
  group_vectors<vector_of<P>> g = load_group<P>(block, k, q4);
  forward_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, load_twiddles<P>(w, k));
  store_group<P>(block, k, q4, g);
}

// Groups [from, to) of the stage of the block of length L.
template <class P>
TARVO_PATH_TARGET void forward_groups(double* block, std::int32_t L, std::int32_t from,
                                      std::int32_t to) {
  constexpr std::int32_t lanes = group_lanes<P>;
  const std::int32_t q4 = L / 4;
  const stage_twiddles& w = twiddles_of_stage(L);
  for (std::int32_t g = from; g < to; ++g) forward_group<P>(block, lanes * g + 1, q4, w);
}

// The group holding k = q8 also computes a butterfly there, in its last lane
// and in the same four positions; the k = q8 butterfly, from inputs read
// before the groups, overwrites them. `groups` runs groups [0, count).
template <class P, class Groups>
TARVO_INLINE TARVO_PATH_TARGET void forward_stage_with(double* block, std::int32_t L,
                                                       Groups groups) {
  const std::int32_t q4 = L / 4, q8 = L / 8;
  double* e = block + q8;
  double e1 = e[0], e2 = e[q4], e3 = e[2 * q4], e4 = e[3 * q4];
  forward_eighth(e1, e2, e3, e4);
  forward_corner(block[0], block[2 * q4], block[3 * q4]);
  groups(q8 / group_lanes<P>);
  e[0] = e1;
  e[q4] = e2;
  e[2 * q4] = e3;
  e[3 * q4] = e4;
}

template <class P>
TARVO_PATH_TARGET void forward_stage(double* block, std::int32_t L) {
  forward_stage_with<P>(block, L,
                        [=](std::int32_t count) { forward_groups<P>(block, L, 0, count); });
}

// The two stages' work on the half's group at k: the half's butterflies,
// then in registers the block's two groups that they feed (groups_of_half).
struct forward_trip {
  template <class V>
  static TARVO_INLINE void butterflies(group_vectors<V>& g, const twiddles<V>& w) {
    forward_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, w);
  }
  // The half's group at k through its butterflies, as the block's two
  // groups.
  template <class P>
  static TARVO_INLINE TARVO_PATH_TARGET block_groups<vector_of<P>> from_half(
      const double* block, std::int32_t k, std::int32_t q4, const stage_twiddles& half) {
    group_vectors<vector_of<P>> h = load_group<P>(block, k, q4 / 2);
    butterflies(h, load_twiddles<P>(half, k));
    return groups_of_half<P>(block, k, q4, h);
  }
  template <class P>
  static TARVO_INLINE TARVO_PATH_TARGET void group(double* block, std::int32_t k, std::int32_t q4,
                                                   const stage_twiddles& half,
                                                   const stage_twiddles& w) {
    block_groups<vector_of<P>> b = from_half<P>(block, k, q4, half);
    run_block_groups<P, forward_trip>(b, k, q4, w);
    store_block_groups<P>(block, k, q4, b);
  }
};

// The corner, the k = q8 butterfly and the last group of the stage of the
// first half of the block of length L.
template <class P>
TARVO_PATH_TARGET void forward_half_last_group(double* block, std::int32_t L) {
  forward_stage_with<P>(block, L / 2, [=](std::int32_t count) {
    forward_groups<P>(block, L / 2, count - 1, count);
  });
}

// The stage of the first half of the block of length L and the block's own
// stage, in one trip through the block (DESIGN.md, section 2). The half's
// last group holds a spare lane that the half's k = q8 butterfly overwrites,
// so it runs first, with the half's corner and that butterfly, and the
// block's two groups it feeds then load from memory: both hold the block's
// k = L/16 butterfly, computed twice from the same inputs. The block's own
// corner and k = q8 butterfly touch no position of any group and run in
// place once the half's corner has run.
template <class P>
TARVO_PATH_TARGET void forward_two_stages(double* block, std::int32_t L) {
  const std::int32_t q4 = L / 4, q8 = L / 8;
  forward_half_last_group<P>(block, L);
  forward_eighth(block[q8], block[q8 + q4], block[q8 + 2 * q4], block[q8 + 3 * q4]);
  forward_corner(block[0], block[2 * q4], block[3 * q4]);
  run_last_block_groups<P, forward_trip>(block, L);
  with_fixed_length(L, [=](auto length) {
    two_stage_groups<P, forward_trip>(block, length, last_half_group<P>(L));
  });
}

template <class P>
TARVO_PATH_TARGET void forward_tree(double* block, std::int32_t L);

template <class P>
TARVO_PATH_TARGET void forward_quarter_trees(double* block, std::int32_t L) {
  if (L / 4 > leaf_length) {
    forward_tree<P>(block + L / 2, L / 4);
    forward_tree<P>(block + 3 * L / 4, L / 4);
  }
}

// The stages of every block that the stage of the block of length L rests
// on: its first half and its last two quarters.
template <class P>
TARVO_PATH_TARGET void forward_subtrees(double* block, std::int32_t L) {
  if (L / 2 > leaf_length) forward_tree<P>(block, L / 2);
  forward_quarter_trees<P>(block, L);
}

// Where the first half is longer than a leaf, its stage runs with the
// block's, once the half's subtrees and the quarters are done (on the paths
// that run two stages at once).
template <class P>
TARVO_PATH_TARGET void forward_tree(double* block, std::int32_t L) {
  if constexpr (runs_two_stages_at_once<P>) {
    if (L / 2 > leaf_length) {
      forward_subtrees<P>(block, L / 2);
      forward_quarter_trees<P>(block, L);
      forward_two_stages<P>(block, L);
      return;
    }
  }
  forward_subtrees<P>(block, L);
  forward_stage<P>(block, L);
}

template <class P>
TARVO_PATH_TARGET void forward_leaves_within(double* z, const double* weight, std::int32_t begin,
                                             std::int32_t end) {
  const leaf_range r = leaves_within(begin, end);
  forward_leaf_list<P, leaf_length>(z, r.whole, r.whole_count, weight);
  forward_leaf_list<P, leaf_length / 2>(z, r.paired, r.paired_count, weight);
}

template <class P>
TARVO_PATH_TARGET void forward_blocks_below(double* z, const double* weight, std::int32_t origin,
                                            std::int32_t L);

// The block of length L at z + origin from its inputs: the leaves and the
// stages of a block that fits in the caches together, the longer blocks down
// to such blocks first and then their own stage.
template <class P>
TARVO_PATH_TARGET void forward_block(double* z, const double* weight, std::int32_t origin,
                                     std::int32_t L) {
  if (L <= cached_block_length) {
    forward_leaves_within<P>(z, weight, origin, origin + L);
    if (L > leaf_length) forward_tree<P>(z + origin, L);
    return;
  }
  forward_blocks_below<P>(z, weight, origin, L);
  forward_stage<P>(z + origin, L);
}

template <class P>
TARVO_PATH_TARGET void forward_quarter_blocks(double* z, const double* weight,
                                              std::int32_t origin, std::int32_t L) {
  forward_block<P>(z, weight, origin + L / 2, L / 4);
  forward_block<P>(z, weight, origin + 3 * L / 4, L / 4);
}

// The blocks that the block of length L at z + origin, longer than the
// caches hold, rests on.
template <class P>
TARVO_PATH_TARGET void forward_blocks_below(double* z, const double* weight, std::int32_t origin,
                                            std::int32_t L) {
  forward_block<P>(z, weight, origin, L / 2);
  forward_quarter_blocks<P>(z, weight, origin, L);
}

// The leaves of a transform that fits in the caches run as one pass before
// its stages.
template <class P>
TARVO_PATH_TARGET void forward_below_top(double* z, const double* weight) {
  if (n <= 4 * cached_block_length) {
    forward_leaves_within<P>(z, weight, 0, n);
    forward_subtrees<P>(z, n);
    return;
  }
  forward_blocks_below<P>(z, weight, 0, n);
}

// forward_below_top of a transform longer than 4 cached_block_length but
// for the stage of the first half, which runs with the top's
// (top_and_half_square).
template <class P>
TARVO_PATH_TARGET void forward_below_half(double* z, const double* weight) {
  forward_blocks_below<P>(z, weight, 0, n / 2);
  forward_quarter_blocks<P>(z, weight, 0, n);
}

// Where the transform runs in parts: every block of the block passes
// (tables.block_origins) whole, each a part.
template <class P>
TARVO_PATH_TARGET void forward_blocks(double* z, const double* weight) {
  run_each(tables.block_count, [=](std::int32_t i) {
    forward_block<P>(z, weight, tables.block_origins[i], tables.block_lengths[i]);
  });
}

}  // namespace fast
}  // namespace tarvo
