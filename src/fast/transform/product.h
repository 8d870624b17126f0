// The point-wise product of two Hermitian arrays, as multiply_hermitian: lanes
// across consecutive k, the imaginary parts at n - k loaded reversed. Every
// element pair is independent of the others, so the lanes and the parts give
// the plain bits. For the paths' translation units only (DESIGN.md, "Vector
// paths").
#pragma once

#include "base/runner.h"
#include "fast/transform/groups.h"
#include "layout/transform_tables.h"

namespace tarvo {
namespace fast {

// Element pairs k = from .. to - 1 (0 < from <= to <= n/2).
template <class P>
TARVO_PATH_TARGET void multiply_pairs(double* z, const double* w, std::int32_t from,
                                      std::int32_t to) {
  using ops = vector_ops<vector_of<P>>;
  constexpr std::int32_t lanes = ops::lanes;
  std::int32_t k = from;
  for (; k + lanes <= to; k += lanes) {
    const std::int32_t mirror = n - k - (lanes - 1);
    vector_of<P> a = ops::load(z + k), b = ops::reversed(ops::load(z + mirror));
    const vector_of<P> c = ops::load(w + k), d = ops::reversed(ops::load(w + mirror));
    multiply_pair(a, b, c, d);
    ops::store(z + k, a);
    ops::store(z + mirror, ops::reversed(b));
  }
  for (; k < to; ++k) multiply_pair(z[k], z[n - k], w[k], w[n - k]);
}

// Element pairs a part runs: 64 KB of each end of each array (64 parts at
// 2^20 words).
constexpr std::int32_t product_part_pairs = 1 << 13;

// z <- z w point by point, in parts or on the calling thread alone.
template <class P>
TARVO_PATH_TARGET void multiply_points(double* z, const double* w, bool in_parts) {
  const std::int32_t h = n / 2;
  z[0] = z[0] * w[0];
  z[h] = z[h] * w[h];
  if (!in_parts) {
    multiply_pairs<P>(z, w, 1, h);
    return;
  }
  const std::int32_t parts = (h + product_part_pairs - 1) / product_part_pairs;
  run_each(parts, [=](std::int32_t i) {
    const std::int32_t from = i == 0 ? 1 : i * product_part_pairs;
    const std::int32_t to = (i + 1) * product_part_pairs < h ? (i + 1) * product_part_pairs : h;
    multiply_pairs<P>(z, w, from, to);
  });
}

}  // namespace fast
}  // namespace tarvo
