// The squaring pass of the fast engine: the forward transform below its top
// stage, the top stages with the squaring as one sweep, the inverse below
// its top stage (DESIGN.md, section 2). In a weighted step the words move
// into the transform's order and back as whole cache lines, and the weights
// multiply inside the leaf passes.
#include "base/runner.h"
#include "fast/plan.h"
#include "fast/transform/kernels.h"
#include "fast/transform/passes.h"
#include "fast/transform/tables.h"
#include "fast/transform/transform.h"
#include "plain/residue.h"
#include "plain/transform.h"

namespace tarvo {
namespace fast {

namespace {

// Positions k + j q4 pair with n - k - j q4; in lanes, z1..z4 at k + j q4 and
// z5..z8 at q4 - k + j q4.
template <class T>
TARVO_AVX2 inline void square_top_lanes(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6, T& z7, T& z8) {
  square_pair(z1, z8);
  square_pair(z2, z7);
  square_pair(z6, z3);
  square_pair(z5, z4);
}

__attribute__((always_inline)) TARVO_AVX2 inline void top_group(double* z, std::int32_t k, std::int32_t q4, const double* w) {
  group_vectors g = load_group(z, k, q4);
  const twiddles<v4d> t = load_twiddles(w);
  forward_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, t);
  square_top_lanes(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8);
  inverse_twiddled(g.z1, g.z2, g.z3, g.z4, g.z5, g.z6, g.z7, g.z8, t);
  store_group(z, k, q4, g);
}

// Groups [from, to) of the top stage, group g at k = 4 g + 1.
TARVO_AVX2 void top_groups(double* z, std::int32_t from, std::int32_t to, const double* w) {
  const std::int32_t q4 = n / 4;
  for (std::int32_t g = from; g < to; ++g) top_group(z, 4 * g + 1, q4, w + 16 * g);
}

// k = 0 (positions 0, n/4, n/2, 3n/4) and k = n/8; the latter also
// overwrites the spare last lane of the last group.
TARVO_AVX2 void top_stage_square(double* z) {
  const std::int32_t q4 = n / 4, q8 = n / 8;
  double* e = z + q8;
  double e1 = e[0], e2 = e[q4], e3 = e[2 * q4], e4 = e[3 * q4];
  forward_eighth(e1, e2, e3, e4);
  square_pair(e1, e4);
  square_pair(e2, e3);
  inverse_eighth(e1, e2, e3, e4);

  double c1 = z[0], c2 = z[q4], c3 = z[2 * q4], c4 = z[3 * q4];
  forward_corner(c1, c3, c4);
  c1 = c1 * c1;
  c3 = c3 * c3;
  square_pair(c2, c4);
  inverse_corner(c1, c2, c3, c4);
  z[0] = c1;
  z[q4] = c2;
  z[2 * q4] = c3;
  z[3 * q4] = c4;

  // The groups touch disjoint positions: four parts of them at once.
  const double* w = tables.stage[__builtin_ctz(static_cast<unsigned>(n))];
  const std::int32_t groups = (q8 + 3) / 4;
  run_in_quarters(groups, [=](std::int32_t from, std::int32_t to) { top_groups(z, from, to, w); });
  e[0] = e1;
  e[q4] = e2;
  e[2 * q4] = e3;
  e[3 * q4] = e4;
}

// The weights multiply inside the leaf passes when given (else nullptr).
TARVO_AVX2 void square_in_place(double* z, const double* phi, const double* minusphi) {
  forward_below_top(z, phi);
  top_stage_square(z);
  inverse_below_top(z, minusphi);
}

// The reversal of 0 .. 7.
constexpr std::int32_t reversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// to[i] = from[permute[i]]. The permutation moves whole cache lines in 8 x 8
// tiles. With i = (a, m, c), a the top three bits and c the low three, its
// reversal is (rev c, rev m, rev a): the eight lines at rev(t) n/8 + 8 m of
// one array are the columns of the eight lines at rev(t) n/8 + rev(m) 8 of
// the other. Half a tile at a time (elements h .. h + 3 of the eight lines)
// stays in registers: it makes columns h .. h + 3.
TARVO_AVX2 inline void permute_half_tile(const double* from_array, double* to_array,
                                         std::int32_t from, std::int32_t to, std::int32_t h) {
  const std::int32_t eighth = n / 8;
  v4d row[8];
#pragma GCC unroll 8
  for (int t = 0; t < 8; ++t) row[t] = load(from_array + reversed3[t] * eighth + from + h);
  transpose(row[0], row[1], row[2], row[3]);
  transpose(row[4], row[5], row[6], row[7]);
#pragma GCC unroll 4
  for (int t = 0; t < 4; ++t) {
    double* line = to_array + reversed3[t + h] * eighth + to;
    store(line, row[t]);
    store(line + 4, row[t + 4]);
  }
}

// The permutation is its own inverse, so the tiles can be taken in the order
// of their destination lines: writing in order and reading out of order is
// the faster way round.
TARVO_AVX2 void permute_lines(const double* from_array, double* to_array) {
  for (std::int32_t to = 0; to < n / 8; to += 8) {
    const std::int32_t from = permute[to];
    permute_half_tile(from_array, to_array, from, to, 0);
    permute_half_tile(from_array, to_array, from, to, 4);
  }
}

}  // namespace

}  // namespace fast

void fast_squareg(double* z) {
  if (!fast::plan.transform_in_lanes) {
    squareg(z);
    return;
  }
  fast::square_in_place(z, nullptr, nullptr);
}

void fast_permute(const double* from, double* to) {
  if (!fast::plan.transform_in_lanes) {
    for (std::int32_t i = 0; i < n; ++i) to[i] = from[permute[i]];
    return;
  }
  fast::permute_lines(from, to);
}

void fast_weighted_square_scrambled(double* z) {
  fast::square_in_place(z, fast::tables.phi_scrambled, fast::tables.minusphi_scrambled);
}

void fast_weighted_self_convolution(double* x) {
  if (!fast::plan.transform_in_lanes) {
    weighted_self_convolution(x);
    return;
  }
  double* z = fast::tables.work;
  fast::permute_lines(x, z);
  fast::square_in_place(z, fast::tables.phi_scrambled, fast::tables.minusphi_scrambled);
  fast::permute_lines(z, x);
}

}  // namespace tarvo
