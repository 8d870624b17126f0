// Whole transforms of the short blocks, as many blocks side by side as a
// path's vector has lanes (lane j of element p holds position p of block j).
// For the paths' translation units only (DESIGN.md, "Vector paths").
#pragma once

#include "fast/transform/kernels.h"
#include "fast/transform/path.h"
#include "fast/transform/tables.h"
#include "layout/transform_tables.h"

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

// The butterflies of the stage of a block of length L, on its vectors at p.
// Always inlined where the block runs in registers (register_leaf_length);
// the stages of longer blocks run through forward_leaf_stage on the lanes in
// memory.
template <class P, std::int32_t L>
TARVO_INLINE TARVO_PATH_TARGET void forward_butterflies(vector_of<P>* p) {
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
TARVO_INLINE TARVO_PATH_TARGET void inverse_butterflies(vector_of<P>* p) {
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

template <class P, std::int32_t L>
TARVO_PATH_TARGET inline void forward_leaf_stage(vector_of<P>* p) {
  forward_butterflies<P, L>(p);
}

template <class P, std::int32_t L>
TARVO_PATH_TARGET inline void inverse_leaf_stage(vector_of<P>* p) {
  inverse_butterflies<P, L>(p);
}

// The whole forward transform of one block of length L (L = 1 is a no-op),
// every stage inlined: for the blocks that run in registers.
template <class P, std::int32_t L>
TARVO_INLINE TARVO_PATH_TARGET void forward_leaf(vector_of<P>* p) {
  if constexpr (L == 2) {
    two_point(p[0], p[1]);
  } else if constexpr (L >= 4) {
    forward_leaf<P, L / 2>(p);
    forward_leaf<P, L / 4>(p + L / 2);
    forward_leaf<P, L / 4>(p + 3 * L / 4);
    forward_butterflies<P, L>(p);
  }
}

template <class P, std::int32_t L>
TARVO_INLINE TARVO_PATH_TARGET void inverse_leaf(vector_of<P>* p) {
  if constexpr (L == 2) {
    two_point(p[0], p[1]);
  } else if constexpr (L >= 4) {
    inverse_butterflies<P, L>(p);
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

// The leaves load their chunks (forward) or store them (inverse) a block at
// a time, between the blocks' butterflies, and the weights with them. In a
// transform longer than the caches hold (as in forward_below_top) those
// lines come from memory: there each block asks early for the same lines of
// the next group of chunks and of their weights (`next`; nullptr in a
// shorter transform, where asking made the leaves slower). DESIGN.md,
// section 2, has the measurements.
inline bool leaves_ask_ahead() { return n > 4 * cached_block_length; }

template <class P, bool Weighted>
TARVO_INLINE TARVO_PATH_TARGET void ask_for_block(const leaf_chunks<P>* next, const double* weight,
                                                  std::int32_t base, std::int32_t length) {
  constexpr std::int32_t line = 8;
  if (next == nullptr) return;
  for (std::int32_t p = base; p < base + length; p += line) {
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < next->lanes; ++j) {
      ask_for_writing(next->chunk[j] + p);
      if constexpr (Weighted) __builtin_prefetch(weight + next->offset[j] + p);
    }
  }
}

// Positions p .. p + lanes - 1 of every chunk into `lanes` vectors at v, and
// back. With Scaled, each lane's value is first multiplied by `scale`, as
// the inverse transform's division by n has it: the same products, without
// a pass of their own over the lanes.
template <class P, bool Weighted>
TARVO_INLINE TARVO_PATH_TARGET void load_positions(vector_of<P>* v, const leaf_chunks<P>& g,
                                                   const double* weight, std::int32_t p) {
  using ops = vector_ops<vector_of<P>>;
  constexpr std::int32_t w = ops::lanes;
  vector_of<P> a[w];
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < w; ++j) {
    a[j] = load_weighted<P, Weighted>(g.chunk[j] + p, weight, g.offset[j] + p);
  }
  ops::transpose(a);
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < w; ++j) v[j] = a[j];
}

template <class P, bool Weighted, bool Scaled>
TARVO_INLINE TARVO_PATH_TARGET void store_positions(const vector_of<P>* v, const leaf_chunks<P>& g,
                                                    const double* weight, double scale,
                                                    std::int32_t p) {
  using ops = vector_ops<vector_of<P>>;
  constexpr std::int32_t w = ops::lanes;
  vector_of<P> a[w];
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < w; ++j) a[j] = Scaled ? v[j] * scale : v[j];
  ops::transpose(a);
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < w; ++j) {
    store_weighted<P, Weighted>(g.chunk[j] + p, weight, g.offset[j] + p, a[j]);
  }
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void store_lanes(const vector_of<P>* lanes,
                                                const leaf_chunks<P>& g) {
  for (std::int32_t p = 0; p < leaf_length; p += g.lanes) {
    store_positions<P, false, false>(lanes + p, g, nullptr, 1.0, p);
  }
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void load_lanes(vector_of<P>* lanes, const leaf_chunks<P>& g) {
  for (std::int32_t p = 0; p < leaf_length; p += g.lanes) {
    load_positions<P, false>(lanes + p, g, nullptr, p);
  }
}

// The blocks of a leaf's tree up to this length run whole in registers:
// loaded once from the chunks (forward) or the lanes (inverse), transformed
// through every stage of theirs, and stored once; only the stages of longer
// blocks run on the lanes in memory. Two transposes' worth of positions, 8
// on the 256-bit path and 16 on the 512-bit one, what fits each path's
// registers (DESIGN.md, section 2); no fewer, so that the quarter blocks of
// a block twice as long still fill a vector's lanes.
template <class P>
constexpr std::int32_t register_leaf_length = 2 * vector_ops<vector_of<P>>::lanes;

// The forward transform of the block of length L at position `base` of the
// chunks g into the lanes: its blocks that run in registers from the chunks,
// each stored to the lanes once done, then the stages of the longer ones.
template <class P, bool Weighted, std::int32_t L>
TARVO_INLINE TARVO_PATH_TARGET void forward_leaf_from(vector_of<P>* lanes,
                                                      const leaf_chunks<P>& g,
                                                      const leaf_chunks<P>* next,
                                                      const double* weight, std::int32_t base) {
  if constexpr (L <= register_leaf_length<P>) {
    static_assert(L >= leaf_chunks<P>::lanes, "a block in registers fills the lanes");
    ask_for_block<P, Weighted>(next, weight, base, L);
    vector_of<P> v[L];
#pragma GCC unroll 16
    for (std::int32_t p = 0; p < L; p += g.lanes) {
      load_positions<P, Weighted>(v + p, g, weight, base + p);
    }
    forward_leaf<P, L>(v);
#pragma GCC unroll 16
    for (std::int32_t p = 0; p < L; ++p) lanes[base + p] = v[p];
  } else {
    forward_leaf_from<P, Weighted, L / 2>(lanes, g, next, weight, base);
    forward_leaf_from<P, Weighted, L / 4>(lanes, g, next, weight, base + L / 2);
    forward_leaf_from<P, Weighted, L / 4>(lanes, g, next, weight, base + 3 * L / 4);
    forward_leaf_stage<P, L>(lanes + base);
  }
}

// The inverse of the block of length L at position `base` of the lanes into
// the chunks g: the stages of the longer blocks on the lanes, then each
// block that runs in registers from the lanes, stored to the chunks.
template <class P, bool Weighted, std::int32_t L>
TARVO_INLINE TARVO_PATH_TARGET void inverse_leaf_to(vector_of<P>* lanes, const leaf_chunks<P>& g,
                                                    const leaf_chunks<P>* next,
                                                    const double* weight, double scale,
                                                    std::int32_t base) {
  if constexpr (L <= register_leaf_length<P>) {
    static_assert(L >= leaf_chunks<P>::lanes, "a block in registers fills the lanes");
    ask_for_block<P, Weighted>(next, weight, base, L);
    vector_of<P> v[L];
#pragma GCC unroll 16
    for (std::int32_t p = 0; p < L; ++p) v[p] = lanes[base + p];
    inverse_leaf<P, L>(v);
#pragma GCC unroll 16
    for (std::int32_t p = 0; p < L; p += g.lanes) {
      store_positions<P, Weighted, true>(v + p, g, weight, scale, base + p);
    }
  } else {
    inverse_leaf_stage<P, L>(lanes + base);
    inverse_leaf_to<P, Weighted, L / 2>(lanes, g, next, weight, scale, base);
    inverse_leaf_to<P, Weighted, L / 4>(lanes, g, next, weight, scale, base + L / 2);
    inverse_leaf_to<P, Weighted, L / 4>(lanes, g, next, weight, scale, base + 3 * L / 4);
  }
}

}  // namespace fast
}  // namespace tarvo
