// The groups of a stage of a block longer than leaf_length: lanes across
// consecutive k, as many as a path's vector has. For the paths' translation
// units only (DESIGN.md, "Vector paths").
#pragma once

#include <cstdint>
#include <type_traits>

#include "fast/transform/kernels.h"
#include "fast/transform/leaves.h"

namespace tarvo {
namespace fast {

// The twiddles of lanes k .. k + lanes - 1 (or of k alone, for a double) of
// a stage, from its four arrays (see fill_stage).
template <class P>
TARVO_INLINE TARVO_PATH_TARGET twiddles<vector_of<P>> load_twiddles(const stage_twiddles& w,
                                                                    std::int32_t k) {
  using ops = vector_ops<vector_of<P>>;
  return {ops::load(w.c1 + k), ops::load(w.s1 + k), ops::load(w.c3 + k), ops::load(w.s3 + k)};
}

TARVO_INLINE twiddles<double> twiddle_at(const stage_twiddles& w, std::int32_t k) {
  return {w.c1[k], w.s1[k], w.c3[k], w.s3[k]};
}

// The eight vectors of one group, lanes k .. k + lanes - 1 of a block:
// positions block + k (and a quarter, a half, three quarters on) and,
// reversed so that their lanes line up with k, the mirrored positions
// block + q4 - k - (lanes - 1) (and the same offsets).
template <class V>
struct group_vectors {
  V z1, z2, z3, z4, z5, z6, z7, z8;
};

template <class P>
TARVO_INLINE TARVO_PATH_TARGET group_vectors<vector_of<P>> load_group(const double* block,
                                                                      std::int32_t k,
                                                                      std::int32_t q4) {
  using ops = vector_ops<vector_of<P>>;
  const double* p = block + k;
  const double* o = block + q4 - k - (ops::lanes - 1);
  return {ops::load(p),
          ops::load(p + q4),
          ops::load(p + 2 * q4),
          ops::load(p + 3 * q4),
          ops::reversed(ops::load(o)),
          ops::reversed(ops::load(o + q4)),
          ops::reversed(ops::load(o + 2 * q4)),
          ops::reversed(ops::load(o + 3 * q4))};
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void store_group(double* block, std::int32_t k, std::int32_t q4,
                                                const group_vectors<vector_of<P>>& g) {
  using ops = vector_ops<vector_of<P>>;
  double* p = block + k;
  double* o = block + q4 - k - (ops::lanes - 1);
  ops::store(p, g.z1);
  ops::store(p + q4, g.z2);
  ops::store(p + 2 * q4, g.z3);
  ops::store(p + 3 * q4, g.z4);
  ops::store(o, ops::reversed(g.z5));
  ops::store(o + q4, ops::reversed(g.z6));
  ops::store(o + 2 * q4, ops::reversed(g.z7));
  ops::store(o + 3 * q4, ops::reversed(g.z8));
}

// Whether a path runs two stages in one trip: the 512-bit path's 32
// registers hold a half's group, the quarters' vectors of the block's two
// groups and their twiddles; on the 256-bit path's 16 they spill, and its
// step ran slower (DESIGN.md, section 2).
template <class P>
constexpr bool runs_two_stages_at_once = vector_ops<vector_of<P>>::lanes == 8;

// Two stages in one trip (DESIGN.md, section 2): a group of the stage of a
// block's first half, at lanes k .. k + lanes - 1 of the half (whose q4 is
// the block's q8), holds the first-half positions of two groups of the
// block's own stage: `at`, lanes k .. k + lanes - 1, and `mirrored`, lanes
// k0 .. k0 + lanes - 1 with k0 = q8 - k - (lanes - 1), whose lanes run the
// other way through the half's. Their other four vectors lie in the block's
// last two quarters.
template <class V>
struct quarter_vectors {
  V z3, z4, z7, z8;
};

template <class V>
struct block_groups {
  group_vectors<V> at, mirrored;
};

template <class P>
TARVO_INLINE std::int32_t mirrored_k(std::int32_t k, std::int32_t q4) {
  return q4 / 2 - k - (vector_ops<vector_of<P>>::lanes - 1);
}

// The block's two groups that share the half's group at k, through a
// trip's butterflies (forward_trip, inverse_trip).
template <class P, class Trip>
TARVO_INLINE TARVO_PATH_TARGET void run_block_groups(block_groups<vector_of<P>>& g,
                                                     std::int32_t k, std::int32_t q4,
                                                     const stage_twiddles& w) {
  Trip::butterflies(g.at, load_twiddles<P>(w, k));
  Trip::butterflies(g.mirrored, load_twiddles<P>(w, mirrored_k<P>(k, q4)));
}

// The quarters' vectors of the group at k of the block's stage.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET quarter_vectors<vector_of<P>> load_quarters(const double* block,
                                                                     std::int32_t k,
                                                                     std::int32_t q4) {
  using ops = vector_ops<vector_of<P>>;
  const double* p = block + k + 2 * q4;
  const double* o = block + q4 - k - (ops::lanes - 1) + 2 * q4;
  return {ops::load(p), ops::load(p + q4), ops::reversed(ops::load(o)),
          ops::reversed(ops::load(o + q4))};
}

// The block's two groups, from the half's group h at k and the quarters.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET block_groups<vector_of<P>> groups_of_half(
    const double* block, std::int32_t k, std::int32_t q4, const group_vectors<vector_of<P>>& h) {
  using ops = vector_ops<vector_of<P>>;
  const quarter_vectors<vector_of<P>> a = load_quarters<P>(block, k, q4);
  const quarter_vectors<vector_of<P>> b = load_quarters<P>(block, mirrored_k<P>(k, q4), q4);
  return {{h.z1, h.z3, a.z3, a.z4, h.z6, h.z8, a.z7, a.z8},
          {ops::reversed(h.z5), ops::reversed(h.z7), b.z3, b.z4, ops::reversed(h.z2),
           ops::reversed(h.z4), b.z7, b.z8}};
}

// The half's group at k, from the block's two groups.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET group_vectors<vector_of<P>> half_of_groups(
    const block_groups<vector_of<P>>& g) {
  using ops = vector_ops<vector_of<P>>;
  const group_vectors<vector_of<P>>& a = g.at;
  const group_vectors<vector_of<P>>& b = g.mirrored;
  return {a.z1, ops::reversed(b.z5), a.z2, ops::reversed(b.z6),
          ops::reversed(b.z1), a.z5, ops::reversed(b.z2), a.z6};
}

// The block's two groups fed by the half's group at k, all from memory.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET block_groups<vector_of<P>> load_block_groups(const double* block,
                                                                           std::int32_t k,
                                                                           std::int32_t q4) {
  return groups_of_half<P>(block, k, q4, load_group<P>(block, k, q4 / 2));
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void store_block_groups(double* block, std::int32_t k,
                                                       std::int32_t q4,
                                                       const block_groups<vector_of<P>>& g) {
  store_group<P>(block, k, q4, g.at);
  store_group<P>(block, mirrored_k<P>(k, q4), q4, g.mirrored);
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void store_quarters(double* block, std::int32_t k, std::int32_t q4,
                                                   const group_vectors<vector_of<P>>& g) {
  using ops = vector_ops<vector_of<P>>;
  double* p = block + k + 2 * q4;
  double* o = block + q4 - k - (ops::lanes - 1) + 2 * q4;
  ops::store(p, g.z3);
  ops::store(p + q4, g.z4);
  ops::store(o, ops::reversed(g.z7));
  ops::store(o + q4, ops::reversed(g.z8));
}

// Calls f(std::integral_constant<std::int32_t, L>()) where L, a power of
// two, is one of the lengths of the blocks in the caches whose first half is
// longer than a leaf (4 leaf_length .. 2 cached_block_length), else f(L):
// with the length fixed at compile time, every position a group touches
// lies at a fixed offset from one index, where at a length known only at
// run time a loop of many streams keeps a pointer for each, more than there
// are registers.
template <class F>
TARVO_INLINE void with_fixed_length(std::int32_t L, F f) {
  switch (L) {
    case 1 << 9: return f(std::integral_constant<std::int32_t, 1 << 9>());
    case 1 << 10: return f(std::integral_constant<std::int32_t, 1 << 10>());
    case 1 << 11: return f(std::integral_constant<std::int32_t, 1 << 11>());
    case 1 << 12: return f(std::integral_constant<std::int32_t, 1 << 12>());
    case 1 << 13: return f(std::integral_constant<std::int32_t, 1 << 13>());
    case 1 << 14: return f(std::integral_constant<std::int32_t, 1 << 14>());
    case 1 << 15: return f(std::integral_constant<std::int32_t, 1 << 15>());
    case 1 << 16: return f(std::integral_constant<std::int32_t, 1 << 16>());
    default: return f(L);
  }
}
static_assert(4 * leaf_length == 1 << 9 && 2 * cached_block_length == 1 << 16,
              "with_fixed_length lists the blocks in the caches that run two stages at once");

// The stage's groups: group g at k = lanes g + 1.
template <class P>
constexpr std::int32_t group_lanes = vector_ops<vector_of<P>>::lanes;

inline const stage_twiddles& twiddles_of_stage(std::int32_t L) {
  return tables.stage[__builtin_ctz(static_cast<unsigned>(L))];
}

// The half's last group: its spare lane holds the half's k = q8 butterfly.
template <class P>
TARVO_INLINE std::int32_t last_half_group(std::int32_t L) {
  return L / 16 / group_lanes<P> - 1;
}

// The block's two groups that share the half's last group, from memory and
// back, through a trip's butterflies (DESIGN.md, section 2).
template <class P, class Trip>
TARVO_INLINE TARVO_PATH_TARGET void run_last_block_groups(double* block, std::int32_t L) {
  const std::int32_t q4 = L / 4;
  const std::int32_t k = group_lanes<P> * last_half_group<P>(L) + 1;
  block_groups<vector_of<P>> b = load_block_groups<P>(block, k, q4);
  run_block_groups<P, Trip>(b, k, q4, twiddles_of_stage(L));
  store_block_groups<P>(block, k, q4, b);
}

// Groups [0, count) of the stage of the first half of the block of length
// L (an int, or a length fixed by with_fixed_length), each with the block's
// two groups that share it, as the trip runs them (Trip::group).
template <class P, class Trip, class Length>
TARVO_PATH_TARGET void two_stage_groups(double* block, Length length, std::int32_t count) {
  const std::int32_t L = length;
  const stage_twiddles& half = twiddles_of_stage(L / 2);
  const stage_twiddles& w = twiddles_of_stage(L);
  for (std::int32_t g = 0; g < count; ++g) {
    Trip::template group<P>(block, vector_ops<vector_of<P>>::lanes * g + 1, L / 4, half, w);
  }
}

}  // namespace fast
}  // namespace tarvo
