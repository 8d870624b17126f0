// The groups of a stage of a block longer than leaf_length: lanes across
// consecutive k, as many as a path's vector has. For the paths' translation
// units only (DESIGN.md, "Vector paths").
#pragma once

#include <cstdint>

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

// The stage's groups: group g at k = lanes g + 1.
template <class P>
constexpr std::int32_t group_lanes = vector_ops<vector_of<P>>::lanes;

inline const stage_twiddles& twiddles_of_stage(std::int32_t L) {
  return tables.stage[__builtin_ctz(static_cast<unsigned>(L))];
}

}  // namespace fast
}  // namespace tarvo
