// The butterflies of the transform engine written once for a scalar and for a
// vector of four doubles, each lane doing the scalar operations in the plain
// grouping (DESIGN.md, section 1).
#pragma once

#include <immintrin.h>

#include <cstdint>

#define TARVO_AVX2 __attribute__((target("avx2")))

namespace tarvo {
namespace fast {

// The vector type itself rather than __m256d, whose aliasing attribute a
// template argument would drop.
typedef double v4d __attribute__((vector_size(32)));

template <class T>
TARVO_AVX2 inline T splat(double value) {
  if constexpr (sizeof(T) == sizeof(double)) {
    return value;
  } else {
    return _mm256_set1_pd(value);
  }
}

TARVO_AVX2 inline v4d load(const double* p) { return _mm256_loadu_pd(p); }
TARVO_AVX2 inline void store(double* p, v4d v) { _mm256_storeu_pd(p, v); }
// Lane j of the result is lane 3 - j of the argument.
TARVO_AVX2 inline v4d reversed(v4d v) { return _mm256_permute4x64_pd(v, 0x1B); }

// Rows become columns; applying it twice restores the rows.
TARVO_AVX2 inline void transpose(v4d& a0, v4d& a1, v4d& a2, v4d& a3) {
  const v4d t0 = _mm256_unpacklo_pd(a0, a1);
  const v4d t1 = _mm256_unpackhi_pd(a0, a1);
  const v4d t2 = _mm256_unpacklo_pd(a2, a3);
  const v4d t3 = _mm256_unpackhi_pd(a2, a3);
  a0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  a1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  a2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  a3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

constexpr double r = 0.7071067811865476;  // sqrt(2)/2, forward k = q8
constexpr double m = 1.4142135623730951;  // sqrt(2), inverse k = q8

template <class T>
struct twiddles {
  T c1, s1, c3, s3;
};

// The twiddles of lanes k .. k + 3, stored at set-up as four vectors.
__attribute__((always_inline)) TARVO_AVX2 inline twiddles<v4d> load_twiddles(const double* w) {
  return {load(w), load(w + 4), load(w + 8), load(w + 12)};
}

// The eight vectors of one group, lanes k .. k + 3 of a block: positions
// block + k (and a quarter, a half, three quarters on) and, reversed so that
// their lanes line up with k, the mirrored positions block + q4 - k - 3 (and
// the same offsets).
struct group_vectors {
  v4d z1, z2, z3, z4, z5, z6, z7, z8;
};

__attribute__((always_inline)) TARVO_AVX2 inline group_vectors load_group(const double* block,
                                                                          std::int32_t k,
                                                                          std::int32_t q4) {
  const double* p = block + k;
  const double* o = block + q4 - k - 3;
  return {load(p),           load(p + q4),           load(p + 2 * q4),           load(p + 3 * q4),
          reversed(load(o)), reversed(load(o + q4)), reversed(load(o + 2 * q4)), reversed(load(o + 3 * q4))};
}

__attribute__((always_inline)) TARVO_AVX2 inline void store_group(double* block, std::int32_t k,
                                                                  std::int32_t q4,
                                                                  const group_vectors& g) {
  double* p = block + k;
  double* o = block + q4 - k - 3;
  store(p, g.z1);
  store(p + q4, g.z2);
  store(p + 2 * q4, g.z3);
  store(p + 3 * q4, g.z4);
  store(o, reversed(g.z5));
  store(o + q4, reversed(g.z6));
  store(o + 2 * q4, reversed(g.z7));
  store(o + 3 * q4, reversed(g.z8));
}

template <class T>
TARVO_AVX2 inline void two_point(T& a, T& b) {
  const T x = a, y = b;
  a = x + y;
  b = x - y;
}

// Forward L-shaped butterfly at k = 0; the second position is unchanged.
template <class T>
TARVO_AVX2 inline void forward_corner(T& z1, T& z3, T& z4) {
  const T a = z1, c = z3, d = z4;
  const T t = d + c;
  z4 = d - c;
  z3 = a - t;
  z1 = a + t;
}

template <class T>
TARVO_AVX2 inline void forward_eighth(T& z1, T& z2, T& z3, T& z4) {
  const T a = z1, b = z2, c = z3, d = z4;
  const T rr = splat<T>(r);
  const T t1 = (c + d) * rr;
  const T t2 = (c - d) * rr;
  z4 = b - t1;
  z3 = -b - t1;
  z2 = a - t2;
  z1 = a + t2;
}

template <class T>
TARVO_AVX2 inline void forward_twiddled(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6, T& z7, T& z8,
                                        const twiddles<T>& w) {
  const T a1 = z1, a2 = z2, a3 = z3, a4 = z4, a5 = z5, a6 = z6, a7 = z7, a8 = z8;
  const T t1 = a3 * w.c1 + a7 * w.s1;
  const T t2 = a7 * w.c1 - a3 * w.s1;
  const T t3 = a4 * w.c3 + a8 * w.s3;
  const T t4 = a8 * w.c3 - a4 * w.s3;
  const T t5 = t1 + t3, t6 = t2 + t4, u3 = t1 - t3, u4 = t2 - t4;
  z3 = t6 - a6;
  z8 = a6 + t6;
  z7 = -a2 - u3;
  z4 = a2 - u3;
  z6 = a1 - t5;
  z1 = a1 + t5;
  z5 = a5 - u4;
  z2 = a5 + u4;
}

template <class T>
TARVO_AVX2 inline void inverse_corner(T& z1, T& z2, T& z3, T& z4) {
  const T a = z1, b = z2, c = z3, d = z4;
  const T t = a - c;
  z1 = a + c;
  z2 = b + b;
  z3 = (t - d) - d;
  z4 = d + (t + d);
}

template <class T>
TARVO_AVX2 inline void inverse_eighth(T& z1, T& z2, T& z3, T& z4) {
  const T a = z1, b = z2, c = z3, d = z4;
  const T t1 = b - a;
  const T t2 = d + c;
  z1 = a + b;
  z2 = d - c;
  z3 = (t2 + t1) * splat<T>(-m);
  z4 = (t1 - t2) * splat<T>(m);
}

template <class T>
TARVO_AVX2 inline void inverse_twiddled(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6, T& z7, T& z8,
                                        const twiddles<T>& w) {
  const T a1 = z1, a2 = z2, a3 = z3, a4 = z4, a5 = z5, a6 = z6, a7 = z7, a8 = z8;
  z1 = a1 + a6;
  z5 = a5 + a2;
  z6 = a8 - a3;
  z2 = a4 - a7;
  const T t1 = a1 - a6, t2 = a5 - a2, t3 = a8 + a3, t4 = a4 + a7;
  const T t5 = t1 - t4, t6 = t1 + t4, t7 = t2 - t3, t8 = t2 + t3;
  z3 = t5 * w.c1 + t7 * w.s1;
  z7 = t5 * w.s1 - t7 * w.c1;
  z4 = t6 * w.c3 - t8 * w.s3;
  z8 = t8 * w.c3 + t6 * w.s3;
}

// One element pair (Re, Im) of the Hermitian squaring: a = Re, b = Im.
template <class T>
TARVO_AVX2 inline void square_pair(T& a, T& b) {
  const T x = a, y = b;
  b = y * (x * splat<T>(2.0));
  a = (x + y) * (x - y);
}

}  // namespace fast
}  // namespace tarvo
