// Whole transforms of the short blocks, as many blocks side by side as a
// path's vector has lanes (lane j of element p holds position p of block j).
// For the paths' translation units only (DESIGN.md, "Vector paths").
#pragma once

#include "fast/transform/kernels.h"
#include "fast/transform/path.h"
#include "fast/transform/tables.h"

namespace tarvo {
namespace fast {

template <class P>
using vector_of = typename P::vector;

template <class P>
TARVO_INLINE TARVO_PATH_TARGET twiddles<vector_of<P>> leaf_twiddle(std::int32_t L, std::int32_t k) {
  using ops = vector_ops<vector_of<P>>;
  const twiddles<double>& w = tables.leaf[leaf_twiddle_index(L, k)];
  return {ops::splat(w.c1), ops::splat(w.s1), ops::splat(w.c3), ops::splat(w.s3)};
}

template <class P, std::int32_t L>
TARVO_PATH_TARGET inline void forward_leaf_stage(vector_of<P>* p) {
  constexpr std::int32_t q4 = L / 4, q8 = L / 8;
  forward_corner(p[0], p[2 * q4], p[3 * q4]);
  if constexpr (q4 != 1) forward_eighth(p[q8], p[q8 + q4], p[q8 + 2 * q4], p[q8 + 3 * q4]);
  for (std::int32_t k = 1; k < q8; ++k) {
    vector_of<P>* a = p + k;
    vector_of<P>* b = p + q4 - k;
    forward_twiddled(a[0], a[q4], a[2 * q4], a[3 * q4], b[0], b[q4], b[2 * q4], b[3 * q4],
                     leaf_twiddle<P>(L, k));
  }
}

template <class P, std::int32_t L>
TARVO_PATH_TARGET inline void inverse_leaf_stage(vector_of<P>* p) {
  constexpr std::int32_t q4 = L / 4, q8 = L / 8;
  inverse_corner(p[0], p[q4], p[2 * q4], p[3 * q4]);
  if constexpr (q4 != 1) inverse_eighth(p[q8], p[q8 + q4], p[q8 + 2 * q4], p[q8 + 3 * q4]);
  for (std::int32_t k = 1; k < q8; ++k) {
    vector_of<P>* a = p + k;
    vector_of<P>* b = p + q4 - k;
    inverse_twiddled(a[0], a[q4], a[2 * q4], a[3 * q4], b[0], b[q4], b[2 * q4], b[3 * q4],
                     leaf_twiddle<P>(L, k));
  }
}

// The whole forward transform of one block of length L (L = 1 is a no-op).
template <class P, std::int32_t L>
TARVO_INLINE TARVO_PATH_TARGET void forward_leaf(vector_of<P>* p) {
  if constexpr (L == 2) {
    two_point(p[0], p[1]);
  } else if constexpr (L >= 4) {
    forward_leaf<P, L / 2>(p);
    forward_leaf<P, L / 4>(p + L / 2);
    forward_leaf<P, L / 4>(p + 3 * L / 4);
    forward_leaf_stage<P, L>(p);
  }
}

template <class P, std::int32_t L>
TARVO_INLINE TARVO_PATH_TARGET void inverse_leaf(vector_of<P>* p) {
  if constexpr (L == 2) {
    two_point(p[0], p[1]);
  } else if constexpr (L >= 4) {
    inverse_leaf_stage<P, L>(p);
    inverse_leaf<P, L / 2>(p);
    inverse_leaf<P, L / 4>(p + L / 2);
    inverse_leaf<P, L / 4>(p + 3 * L / 4);
  }
}

// A path's lanes of chunks of leaf_length positions into vectors and back.
// With weights, each position is multiplied by the weight at the same place
// of `weight` (after loading, before storing): the products the scatter and
// the gather of a weighted step would make, taken where the leaves touch the
// words anyway.
template <class P, bool Weighted>
TARVO_INLINE TARVO_PATH_TARGET vector_of<P> load_weighted(const double* p, const double* weight,
                                                          std::int32_t offset) {
  using ops = vector_ops<vector_of<P>>;
  if constexpr (Weighted) return ops::load(p) * ops::load(weight + offset);
  return ops::load(p);
}

template <class P, bool Weighted>
TARVO_INLINE TARVO_PATH_TARGET void store_weighted(double* p, const double* weight,
                                                   std::int32_t offset, vector_of<P> v) {
  using ops = vector_ops<vector_of<P>>;
  if constexpr (Weighted) v = v * ops::load(weight + offset);
  ops::store(p, v);
}

template <class P, bool Weighted>
TARVO_INLINE TARVO_PATH_TARGET void load_lanes(vector_of<P>* lanes, double* const* chunk,
                                               const std::int32_t* offset, const double* weight) {
  using ops = vector_ops<vector_of<P>>;
  constexpr std::int32_t w = ops::lanes;
  for (std::int32_t p = 0; p < leaf_length; p += w) {
    vector_of<P> a[w];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < w; ++j) {
      a[j] = load_weighted<P, Weighted>(chunk[j] + p, weight, offset[j] + p);
    }
    ops::transpose(a);
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < w; ++j) lanes[p + j] = a[j];
  }
}

// With Scaled, each lane's value is first multiplied by `scale`, as the
// inverse transform's division by n has it, then stored as above: the same
// products, without a pass of their own over the lanes.
template <class P, bool Weighted, bool Scaled = false>
TARVO_INLINE TARVO_PATH_TARGET void store_lanes(const vector_of<P>* lanes, double* const* chunk,
                                                const std::int32_t* offset, const double* weight,
                                                double scale = 1.0) {
  using ops = vector_ops<vector_of<P>>;
  constexpr std::int32_t w = ops::lanes;
  for (std::int32_t p = 0; p < leaf_length; p += w) {
    vector_of<P> a[w];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < w; ++j) a[j] = Scaled ? lanes[p + j] * scale : lanes[p + j];
    ops::transpose(a);
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < w; ++j) {
      store_weighted<P, Weighted>(chunk[j] + p, weight, offset[j] + p, a[j]);
    }
  }
}

// The chunks at origins[i] .. origins[i + lanes - 1] of z; past the end of
// the list the last chunk fills the spare lanes. Every lane is loaded before
// any is stored, so a repeated chunk is stored twice with the same values.
template <class P>
struct leaf_chunks {
  static constexpr std::int32_t lanes = vector_ops<vector_of<P>>::lanes;
  double* chunk[lanes];
  std::int32_t offset[lanes];
  TARVO_INLINE leaf_chunks(double* z, const std::int32_t* origins, std::int32_t i,
                           std::int32_t count) {
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < lanes; ++j) {
      offset[j] = origins[i + j < count ? i + j : count - 1];
      chunk[j] = z + offset[j];
    }
  }
};

}  // namespace fast
}  // namespace tarvo
