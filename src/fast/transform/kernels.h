// The butterflies of the transform engine, written once for a scalar and for
// vectors of four or eight doubles, each lane doing the scalar operations in
// the plain grouping (DESIGN.md, section 1). They have no target of their own:
// they are always inlined into the passes of one path, whose target compiles
// them (DESIGN.md, "Vector paths"). What needs an instruction set by name
// (loads, stores, lane moves) is in vector_ops, one per vector type.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define TARVO_INLINE __attribute__((always_inline)) inline
// The targets of the two paths. Neither names FMA, and -ffp-contract=off
// keeps the compiler from fusing a product and a sum on its own.
#define TARVO_AVX2 __attribute__((target("avx2,bmi2")))
#define TARVO_AVX512 __attribute__((target("avx2,bmi2,avx512f,avx512dq,avx512vl,avx512bw,prfchw")))

namespace tarvo {
namespace fast {

// Asks early for the cache line at p, which the caller will write. A line
// that another core wrote comes to a reader shared, and a store then asks
// for it a second time; on the 512-bit path's target this is PREFETCHW,
// which brings it to be written at once: asking so for the held pass's
// lines and the columns' runs made a step 0.87 to 0.97 times as long from
// 2^16 to 2^22 words on 2 to 15 cores, and no slower on one (paired medians
// of 7 or 9). On the AVX2 path's target, a plain prefetch.
TARVO_INLINE void ask_for_writing(const void* p) { __builtin_prefetch(p, 1, 3); }

// The vector types themselves rather than __m256d and __m512d, whose
// aliasing attribute a template argument would drop.
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

template <class V>
struct vector_ops;

template <>
struct vector_ops<v4d> {
  static constexpr std::int32_t lanes = 4;
  static TARVO_INLINE TARVO_AVX2 v4d load(const double* p) { return _mm256_loadu_pd(p); }
  static TARVO_INLINE TARVO_AVX2 void store(double* p, v4d v) { _mm256_storeu_pd(p, v); }
  static TARVO_INLINE TARVO_AVX2 v4d splat(double value) { return _mm256_set1_pd(value); }
  // Lane j of the result is lane 3 - j of the argument.
  static TARVO_INLINE TARVO_AVX2 v4d reversed(v4d v) { return _mm256_permute4x64_pd(v, 0x1B); }
  // Rows become columns; applying it twice restores the rows.
  static TARVO_INLINE TARVO_AVX2 void transpose(v4d* a) {
    const v4d t0 = _mm256_unpacklo_pd(a[0], a[1]);
    const v4d t1 = _mm256_unpackhi_pd(a[0], a[1]);
    const v4d t2 = _mm256_unpacklo_pd(a[2], a[3]);
    const v4d t3 = _mm256_unpackhi_pd(a[2], a[3]);
    a[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    a[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    a[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    a[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
};

template <>
struct vector_ops<v8d> {
  static constexpr std::int32_t lanes = 8;
  static TARVO_INLINE TARVO_AVX512 v8d load(const double* p) { return _mm512_loadu_pd(p); }
  static TARVO_INLINE TARVO_AVX512 void store(double* p, v8d v) { _mm512_storeu_pd(p, v); }
  static TARVO_INLINE TARVO_AVX512 v8d splat(double value) { return _mm512_set1_pd(value); }
  static TARVO_INLINE TARVO_AVX512 v8d reversed(v8d v) {
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
  }
  // The low pair of each four elements of x, then of y; or the high pair.
  // (__builtin_shufflevector, which g++ and clang both take, wants its
  // indices as constants.)
  static TARVO_INLINE TARVO_AVX512 v8d low_halves(v8d x, v8d y) {
    return __builtin_shufflevector(x, y, 0, 1, 4, 5, 8, 9, 12, 13);
  }
  static TARVO_INLINE TARVO_AVX512 v8d high_halves(v8d x, v8d y) {
    return __builtin_shufflevector(x, y, 2, 3, 6, 7, 10, 11, 14, 15);
  }
  // Rows become columns: pairs of rows interleaved, then pairs of elements
  // of four rows, then quarters of eight.
  static TARVO_INLINE TARVO_AVX512 void transpose(v8d* a) {
    v8d t[8], s[8];
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
      t[i] = __builtin_shufflevector(a[i], a[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
      t[i + 1] = __builtin_shufflevector(a[i], a[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
      s[i] = low_halves(t[i], t[i + 2]);
      s[i + 2] = high_halves(t[i], t[i + 2]);
      s[i + 4] = low_halves(t[i + 4], t[i + 6]);
      s[i + 6] = high_halves(t[i + 4], t[i + 6]);
    }
    // s[0] holds elements 0 and 4 of rows 0 to 3 pairwise, s[1] 1 and 5,
    // s[2] 2 and 6, s[3] 3 and 7; s[4] to s[7] the same of rows 4 to 7.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      a[i] = low_halves(s[i], s[i + 4]);
      a[i + 4] = high_halves(s[i], s[i + 4]);
    }
  }
};

constexpr double r = 0.7071067811865476;  // sqrt(2)/2, forward k = q8
constexpr double m = 1.4142135623730951;  // sqrt(2), inverse k = q8

template <class T>
struct twiddles {
  T c1, s1, c3, s3;
};

template <class T>
TARVO_INLINE void two_point(T& a, T& b) {
  const T x = a, y = b;
  a = x + y;
  b = x - y;
}

// Forward L-shaped butterfly at k = 0; the second position is unchanged.
template <class T>
TARVO_INLINE void forward_corner(T& z1, T& z3, T& z4) {
  const T a = z1, c = z3, d = z4;
  const T t = d + c;
  z4 = d - c;
  z3 = a - t;
  z1 = a + t;
}

template <class T>
TARVO_INLINE void forward_eighth(T& z1, T& z2, T& z3, T& z4) {
  const T a = z1, b = z2, c = z3, d = z4;
  const T t1 = (c + d) * r;
  const T t2 = (c - d) * r;
  z4 = b - t1;
  z3 = -b - t1;
  z2 = a - t2;
  z1 = a + t2;
}

template <class T>
TARVO_INLINE void forward_twiddled(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6, T& z7, T& z8,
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
TARVO_INLINE void inverse_corner(T& z1, T& z2, T& z3, T& z4) {
  const T a = z1, b = z2, c = z3, d = z4;
  const T t = a - c;
  z1 = a + c;
  z2 = b + b;
  z3 = (t - d) - d;
  z4 = d + (t + d);
}

template <class T>
TARVO_INLINE void inverse_eighth(T& z1, T& z2, T& z3, T& z4) {
  const T a = z1, b = z2, c = z3, d = z4;
  const T t1 = b - a;
  const T t2 = d + c;
  z1 = a + b;
  z2 = d - c;
  z3 = (t2 + t1) * -m;
  z4 = (t1 - t2) * m;
}

template <class T>
TARVO_INLINE void inverse_twiddled(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6, T& z7, T& z8,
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
TARVO_INLINE void square_pair(T& a, T& b) {
  const T x = a, y = b;
  b = y * (x * 2.0);
  a = (x + y) * (x - y);
}

// One element pair of the Hermitian product, (a + ib)(c + id), into a and b:
// the grouping of multiply_hermitian.
template <class T>
TARVO_INLINE void multiply_pair(T& a, T& b, const T& c, const T& d) {
  const T x = a, y = b;
  a = x * c - y * d;
  b = x * d + y * c;
}

}  // namespace fast
}  // namespace tarvo
