// The squaring pass's own sweeps: the top stages with the squaring as one
// sweep (DESIGN.md, section 2), and the moves of the words into the
// transform's order and back as whole cache lines. For the paths'
// translation units only (DESIGN.md, "Vector paths").
#pragma once

#include "base/runner.h"
#include "fast/transform/forward.h"
#include "fast/transform/groups.h"
#include "fast/transform/inverse.h"
#include "fast/transform/tables.h"
#include "layout/transform_tables.h"

namespace tarvo {
namespace fast {

// Positions k + j q4 pair with n - k - j q4; in lanes, z1..z4 at k + j q4 and
// z5..z8 at q4 - k + j q4.
template <class T>
TARVO_INLINE void square_top_lanes(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6, T& z7, T& z8) {
  square_pair(z1, z8);
  square_pair(z2, z7);
  square_pair(z6, z3);
  square_pair(z5, z4);
}

// The top stage's butterflies with the squaring between their forward and
// inverse forms, on the positions each touches: the twiddled ones, k = 0,
// and k = n/8.
template <class T>
TARVO_INLINE void top_twiddled_square(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6, T& z7, T& z8,
                                      const twiddles<T>& t) {
  forward_twiddled(z1, z2, z3, z4, z5, z6, z7, z8, t);
  square_top_lanes(z1, z2, z3, z4, z5, z6, z7, z8);
  inverse_twiddled(z1, z2, z3, z4, z5, z6, z7, z8, t);
}

TARVO_INLINE void top_corner_square(double& c1, double& c2, double& c3, double& c4) {
  forward_corner(c1, c3, c4);
  c1 = c1 * c1;
  c3 = c3 * c3;
  square_pair(c2, c4);
  inverse_corner(c1, c2, c3, c4);
}

TARVO_INLINE void top_eighth_square(double& e1, double& e2, double& e3, double& e4) {
  forward_eighth(e1, e2, e3, e4);
  square_pair(e1, e4);
  square_pair(e2, e3);
  inverse_eighth(e1, e2, e3, e4);
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void top_group(double* z, std::int32_t k, std::int32_t q4,
                                              const stage_twiddles& w) {
  group_vectors<vector_of<P>> g = load_group<P>(z, k, q4);
  top_twiddled_square(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, load_twiddles<P>(w, k));
  store_group<P>(z, k, q4, g);
}

// Groups [from, to) of the top stage.
template <class P>
TARVO_PATH_TARGET void top_groups(double* z, std::int32_t from, std::int32_t to) {
  constexpr std::int32_t lanes = group_lanes<P>;
  const std::int32_t q4 = n / 4;
  const stage_twiddles& w = twiddles_of_stage(n);
  for (std::int32_t g = from; g < to; ++g) top_group<P>(z, lanes * g + 1, q4, w);
}

// k = 0 (positions 0, n/4, n/2, 3n/4) and k = n/8; the latter also
// overwrites the spare last lane of the last group.
template <class P>
TARVO_PATH_TARGET void top_stage_square(double* z) {
  const std::int32_t q4 = n / 4, q8 = n / 8;
  double* e = z + q8;
  double e1 = e[0], e2 = e[q4], e3 = e[2 * q4], e4 = e[3 * q4];
  top_eighth_square(e1, e2, e3, e4);
  top_corner_square(z[0], z[q4], z[2 * q4], z[3 * q4]);

  top_groups<P>(z, 0, q8 / group_lanes<P>);
  e[0] = e1;
  e[q4] = e2;
  e[2 * q4] = e3;
  e[3 * q4] = e4;
}

// The top stage's two groups that share the first half's group at k
// (DESIGN.md, section 2): the half's forward butterflies, the top's with
// the squaring between them, and the half's inverse ones, in registers.
struct top_trip {
  template <class V>
  static TARVO_INLINE void butterflies(group_vectors<V>& g, const twiddles<V>& w) {
    top_twiddled_square(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, w);
  }
  template <class P>
  static TARVO_INLINE TARVO_PATH_TARGET void group(double* z, std::int32_t k, std::int32_t q4,
                                                   const stage_twiddles& half,
                                                   const stage_twiddles& w) {
    block_groups<vector_of<P>> b = forward_trip::from_half<P>(z, k, q4, half);
    run_block_groups<P, top_trip>(b, k, q4, w);
    inverse_trip::into_half<P>(z, k, q4, b, half);
  }
};

// top_stage_square with the first half's forward stage before it and its
// inverse stage after it, in one trip (DESIGN.md, section 2). As in
// forward_two_stages, the half's last group and its corners run apart: the
// half's forward corner, k = q8 butterfly and last group, then the top's
// corner, k = n/8 butterfly and two groups they feed (through memory, the
// k = n/16 butterfly computed twice from the same inputs), then the half's
// inverse corner, k = q8 butterfly and last group. The top's corner and
// k = n/8 butterfly touch no group's positions, and their half's positions
// are the half's corner's.
template <class P>
TARVO_PATH_TARGET void top_and_half_square(double* z) {
  const std::int32_t q4 = n / 4, q8 = n / 8;
  forward_half_last_group<P>(z, n);
  top_corner_square(z[0], z[q4], z[2 * q4], z[3 * q4]);
  top_eighth_square(z[q8], z[q8 + q4], z[q8 + 2 * q4], z[q8 + 3 * q4]);
  run_last_block_groups<P, top_trip>(z, n);
  inverse_half_last_group<P>(z, n);
  // At the run-time length: fixed at compile time, the loop was slower
  // (DESIGN.md, section 2).
  two_stage_groups<P, top_trip>(z, n, last_half_group<P>(n));
}

// The squaring in the blocks' depth-first order. On the paths that run two
// stages at once, where the first half is longer than the caches' trees
// (whose own trip already pairs the half's stage with its first half's),
// the half's stages run with the top's (DESIGN.md, section 2).
template <class P>
TARVO_PATH_TARGET void square_depth_first(double* z, const double* phi, const double* minusphi) {
  if constexpr (runs_two_stages_at_once<P>) {
    if (n > 4 * cached_block_length) {
      forward_below_half<P>(z, phi);
      top_and_half_square<P>(z);
      inverse_below_half<P>(z, minusphi);
      return;
    }
  }
  forward_below_top<P>(z, phi);
  top_stage_square<P>(z);
  inverse_below_top<P>(z, minusphi);
}

// The reversal of 0 .. 7.
constexpr std::int32_t reversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// to[i] = from[permute[i]]. The permutation moves whole cache lines in 8 x 8
// tiles. With i = (a, m, c), a the top three bits and c the low three, its
// reversal is (rev c, rev m, rev a): the eight lines at rev(t) n/8 + 8 m of
// one array are the columns of the eight lines at rev(t) n/8 + rev(m) 8 of
// the other. A vector's width of a tile at a time (elements h .. h + lanes
// - 1 of the eight lines) stays in registers: it makes those columns.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET void permute_tile_part(const double* from_array, double* to_array,
                                                      std::int32_t from, std::int32_t to,
                                                      std::int32_t h) {
  using ops = vector_ops<vector_of<P>>;
  constexpr std::int32_t lanes = ops::lanes;
  const std::int32_t eighth = n / 8;
  vector_of<P> row[8];
#pragma GCC unroll 8
  for (int t = 0; t < 8; ++t) row[t] = ops::load(from_array + reversed3[t] * eighth + from + h);
  for (int part = 0; part < 8; part += lanes) ops::transpose(row + part);
#pragma GCC unroll 8
  for (int t = 0; t < lanes; ++t) {
    double* line = to_array + reversed3[t + h] * eighth + to;
    for (int part = 0; part < 8; part += lanes) ops::store(line + part, row[t + part]);
  }
}

// The permutation is its own inverse, so the tiles can be taken in the order
// of their destination lines: writing in order and reading out of order is
// the faster way round.
// The tiles whose destination lines begin at [begin, end) of each eighth.
template <class P>
TARVO_PATH_TARGET void permute_tiles(const double* from_array, double* to_array,
                                     std::int32_t begin, std::int32_t end) {
  for (std::int32_t to = begin; to < end; to += 8) {
    const std::int32_t from = permute[to];
    for (std::int32_t h = 0; h < 8; h += group_lanes<P>) {
      permute_tile_part<P>(from_array, to_array, from, to, h);
    }
  }
}

template <class P>
TARVO_PATH_TARGET void permute_lines(const double* from_array, double* to_array) {
  permute_tiles<P>(from_array, to_array, 0, n / 8);
}

// The same in parts of n/64 words, 16384 at the least: each tile reads and
// writes lines that no other tile touches.
template <class P>
TARVO_PATH_TARGET void permute_lines_in_parts(const double* from_array, double* to_array) {
  const std::int32_t part_words = n / 64 > 16384 ? n / 64 : 16384;
  const std::int32_t parts = n / part_words, span = part_words / 8;
  if (parts < 2) {
    permute_lines<P>(from_array, to_array);
    return;
  }
  run_each(parts, [=](std::int32_t i) {
    permute_tiles<P>(from_array, to_array, i * span, (i + 1) * span);
  });
}

}  // namespace fast
}  // namespace tarvo
