// The split-radix order of block origins for one block length L: origins
// (4^m - 1) L + t 2 4^m L below n. Within one stage the butterflies at these
// origins touch disjoint positions.
#pragma once

#include <cstdint>

#include "layout/transform_tables.h"

namespace tarvo {

template <class Butterfly>
inline void for_each_block(std::int64_t L, Butterfly&& butterfly) {
  for (std::int64_t start = 0, stride = 2 * L; start < n; start = 2 * stride - L, stride *= 4) {
    for (std::int64_t i = start; i < n; i += stride) butterfly(static_cast<std::int32_t>(i));
  }
}

inline void two_point_butterflies(double* z) {
  for_each_block(2, [z](std::int32_t i) {
    const double a = z[i];
    const double b = z[i + 1];
    z[i] = a + b;
    z[i + 1] = a - b;
  });
}

// The twiddles of butterfly k in the stage of block length L.
struct twiddle {
  double c1, s1, c3, s3;
};

inline twiddle stage_twiddle(std::int32_t k, std::int32_t L) {
  const std::int32_t a = k * (n / L);
  const std::int32_t a3 = (3 * a) & nm;
  return {cn[a], sn[a], cn[a3], sn[a3]};
}

// One stage of block length L: at every origin the butterfly at k = 0 and,
// from L = 8 on, the one at k = L/8; then for each k in between the twiddled
// butterfly, its four table values fetched once for the whole stage.
template <class Butterflies>
inline void run_stage(double* z, std::int32_t L) {
  const std::int32_t q4 = L / 4, q8 = L / 8;
  for_each_block(L, [=](std::int32_t i) {
    Butterflies::corner(z, i, q4);
    if (q4 != 1) Butterflies::eighth(z, i, q4, q8);
  });
  for (std::int32_t k = 1; k < q8; ++k) {
    const twiddle w = stage_twiddle(k, L);
    for_each_block(L, [=](std::int32_t i) { Butterflies::twiddled(z, i, k, q4, w); });
  }
}

}  // namespace tarvo
