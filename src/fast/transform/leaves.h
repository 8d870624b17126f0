// Whole transforms of the short blocks, written for a scalar or for four
// blocks side by side (lane j of element p holds position p of block j).
#pragma once

#include "fast/transform/kernels.h"
#include "fast/transform/tables.h"

namespace tarvo {
namespace fast {

template <class T>
TARVO_AVX2 inline twiddles<T> leaf_twiddle(std::int32_t L, std::int32_t k) {
  const twiddles<double>& w = tables.leaf[leaf_twiddle_index(L, k)];
  return {splat<T>(w.c1), splat<T>(w.s1), splat<T>(w.c3), splat<T>(w.s3)};
}

template <class T, std::int32_t L>
TARVO_AVX2 inline void forward_leaf_stage(T* p) {
  constexpr std::int32_t q4 = L / 4, q8 = L / 8;
  forward_corner(p[0], p[2 * q4], p[3 * q4]);
  if constexpr (q4 != 1) forward_eighth(p[q8], p[q8 + q4], p[q8 + 2 * q4], p[q8 + 3 * q4]);
  for (std::int32_t k = 1; k < q8; ++k) {
    T* a = p + k;
    T* b = p + q4 - k;
    forward_twiddled(a[0], a[q4], a[2 * q4], a[3 * q4], b[0], b[q4], b[2 * q4], b[3 * q4],
                     leaf_twiddle<T>(L, k));
  }
}

template <class T, std::int32_t L>
TARVO_AVX2 inline void inverse_leaf_stage(T* p) {
  constexpr std::int32_t q4 = L / 4, q8 = L / 8;
  inverse_corner(p[0], p[q4], p[2 * q4], p[3 * q4]);
  if constexpr (q4 != 1) inverse_eighth(p[q8], p[q8 + q4], p[q8 + 2 * q4], p[q8 + 3 * q4]);
  for (std::int32_t k = 1; k < q8; ++k) {
    T* a = p + k;
    T* b = p + q4 - k;
    inverse_twiddled(a[0], a[q4], a[2 * q4], a[3 * q4], b[0], b[q4], b[2 * q4], b[3 * q4],
                     leaf_twiddle<T>(L, k));
  }
}

// The whole forward transform of one block of length L (L = 1 is a no-op).
template <class T, std::int32_t L>
__attribute__((always_inline)) TARVO_AVX2 inline void forward_leaf(T* p) {
  if constexpr (L == 2) {
    two_point(p[0], p[1]);
  } else if constexpr (L >= 4) {
    forward_leaf<T, L / 2>(p);
    forward_leaf<T, L / 4>(p + L / 2);
    forward_leaf<T, L / 4>(p + 3 * L / 4);
    forward_leaf_stage<T, L>(p);
  }
}

template <class T, std::int32_t L>
__attribute__((always_inline)) TARVO_AVX2 inline void inverse_leaf(T* p) {
  if constexpr (L == 2) {
    two_point(p[0], p[1]);
  } else if constexpr (L >= 4) {
    inverse_leaf_stage<T, L>(p);
    inverse_leaf<T, L / 2>(p);
    inverse_leaf<T, L / 4>(p + L / 2);
    inverse_leaf<T, L / 4>(p + 3 * L / 4);
  }
}

// Four chunks of leaf_length positions into lanes and back. With weights,
// each position is multiplied by the weight at the same place of `weight`
// (after loading, before storing): the products the scatter and the gather
// of a weighted step would make, taken where the leaves touch the words anyway.
template <bool Weighted>
__attribute__((always_inline)) TARVO_AVX2 inline v4d load_weighted(const double* p,
                                                                   const double* weight,
                                                                   std::int32_t offset) {
  if constexpr (Weighted) return load(p) * load(weight + offset);
  return load(p);
}

template <bool Weighted>
__attribute__((always_inline)) TARVO_AVX2 inline void store_weighted(double* p, const double* weight,
                                                                     std::int32_t offset, v4d v) {
  if constexpr (Weighted) v = v * load(weight + offset);
  store(p, v);
}

template <bool Weighted>
__attribute__((always_inline)) TARVO_AVX2 inline void load_lanes(v4d* lanes, double* const* chunk,
                                                                 const std::int32_t* offset,
                                                                 const double* weight) {
  for (std::int32_t p = 0; p < leaf_length; p += 4) {
    v4d a0 = load_weighted<Weighted>(chunk[0] + p, weight, offset[0] + p),
        a1 = load_weighted<Weighted>(chunk[1] + p, weight, offset[1] + p),
        a2 = load_weighted<Weighted>(chunk[2] + p, weight, offset[2] + p),
        a3 = load_weighted<Weighted>(chunk[3] + p, weight, offset[3] + p);
    transpose(a0, a1, a2, a3);
    lanes[p] = a0;
    lanes[p + 1] = a1;
    lanes[p + 2] = a2;
    lanes[p + 3] = a3;
  }
}

template <bool Weighted>
__attribute__((always_inline)) TARVO_AVX2 inline void store_lanes(const v4d* lanes,
                                                                  double* const* chunk,
                                                                  const std::int32_t* offset,
                                                                  const double* weight) {
  for (std::int32_t p = 0; p < leaf_length; p += 4) {
    v4d a0 = lanes[p], a1 = lanes[p + 1], a2 = lanes[p + 2], a3 = lanes[p + 3];
    transpose(a0, a1, a2, a3);
    store_weighted<Weighted>(chunk[0] + p, weight, offset[0] + p, a0);
    store_weighted<Weighted>(chunk[1] + p, weight, offset[1] + p, a1);
    store_weighted<Weighted>(chunk[2] + p, weight, offset[2] + p, a2);
    store_weighted<Weighted>(chunk[3] + p, weight, offset[3] + p, a3);
  }
}

// The chunks at origins[i] .. origins[i + 3] of z; past the end of the list
// the last chunk fills the spare lanes. Every lane is loaded before any is
// stored, so a repeated chunk is stored twice with the same values.
struct leaf_chunks {
  double* chunk[4];
  std::int32_t offset[4];
  leaf_chunks(double* z, const std::int32_t* origins, std::int32_t i, std::int32_t count) {
    for (std::int32_t j = 0; j < 4; ++j) {
      offset[j] = origins[i + j < count ? i + j : count - 1];
      chunk[j] = z + offset[j];
    }
  }
};

}  // namespace fast
}  // namespace tarvo
