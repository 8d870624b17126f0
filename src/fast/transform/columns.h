// The stages above the block passes, column by column. With q = half the
// block length, the butterflies of every stage from 4q words up touch, for
// one k, positions whose residues modulo q are k's and -k's; so the
// positions whose residues lie in a set closed under negation make a column
// that those stages never leave (DESIGN.md, section 2, "In parts"). A
// column is copied into its thread's room, row by row (row m holds its
// residues of positions m q .. m q + q - 1), runs all its stages there in
// the caches, and goes back. For the paths' translation units only
// (DESIGN.md, "Vector paths").
#pragma once

#include <utility>

#include "base/runner.h"
#include "fast/plan.h"
#include "fast/transform/groups.h"
#include "fast/transform/path.h"
#include "fast/transform/squaring.h"
#include "fast/transform/tables.h"
#include "layout/transform_tables.h"

namespace tarvo {
namespace fast {

namespace columns {

// Residues start .. start + length - 1, at slots slot .. of each row.
struct residue_run {
  std::int32_t start, length, slot;
};

// Column 0 holds residue 0 and those around q/2, where the butterflies at
// k = 0 and k = L/8 fall; column c > 0 the W residues from 1 + W (c - 1) on
// and their negatives. So every column has 2 W residues, and a run of four
// consecutive k in one of its runs has its mirrored positions in four
// consecutive slots too.
struct column {
  residue_run runs[2];
  std::int32_t q_bits, slots;
  double* room;

  column(std::int32_t index, double* room_of_thread) : room(room_of_thread) {
    const std::int32_t q = plan.block_length / 2, w = plan.column_width;
    q_bits = __builtin_ctz(static_cast<unsigned>(q));
    slots = 2 * w;
    if (index == 0) {
      runs[0] = {0, 1, 0};
      runs[1] = {q / 2 - w + 1, 2 * w - 1, 1};
    } else {
      const std::int32_t a = 1 + w * (index - 1);
      runs[0] = {a, w, 0};
      runs[1] = {q - a - w + 1, w, w};
    }
  }

  double* at(std::int32_t position) const {
    const std::int32_t r = position & ((1 << q_bits) - 1);
    const bool first = static_cast<std::uint32_t>(r - runs[0].start) <
                       static_cast<std::uint32_t>(runs[0].length);
    const residue_run& run = first ? runs[0] : runs[1];
    return room + (position >> q_bits) * slots + (r - run.start + run.slot);
  }

  // Row by row, each run of residues to its slots, or back. The rows lie
  // a power of two apart, where the processor's own prefetching does not
  // reach: the runs a few rows on are asked for early.
  template <class P, bool Back>
  TARVO_INLINE TARVO_PATH_TARGET void copy(double* z) const {
    using ops = vector_ops<vector_of<P>>;
    constexpr std::int32_t rows_ahead = 4;
    const std::int32_t q = 1 << q_bits, rows = n >> q_bits;
    for (std::int32_t row = 0; row < rows; ++row) {
      for (const residue_run& run : runs) {
        if (row + rows_ahead < rows) {
          const char* ahead = reinterpret_cast<const char*>(z + (row + rows_ahead) * q + run.start);
          for (std::int32_t b = 0; b < run.length * 8; b += 64) ask_for_writing(ahead + b);
        }
        double* from = z + row * q + run.start;
        double* to = room + row * slots + run.slot;
        if constexpr (Back) std::swap(from, to);
        std::int32_t i = 0;
        for (; i + ops::lanes <= run.length; i += ops::lanes) {
          ops::store(to + i, ops::load(from + i));
        }
        for (; i < run.length; ++i) to[i] = from[i];
      }
    }
  }
};

// The butterflies of one stage, on positions p, p + s, p + 2 s, p + 3 s of
// the room (the quarters of a block) and, for the twiddled ones, the
// mirrored positions m .. at the same steps.
template <class P>
struct forward_kernels {
  static TARVO_INLINE TARVO_PATH_TARGET void corner(double* p, std::int32_t s) {
    forward_corner(p[0], p[2 * s], p[3 * s]);
  }
  static TARVO_INLINE TARVO_PATH_TARGET void eighth(double* p, std::int32_t s) {
    forward_eighth(p[0], p[s], p[2 * s], p[3 * s]);
  }
  template <class T>
  static TARVO_INLINE TARVO_PATH_TARGET void twiddled(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6,
                                                      T& z7, T& z8, const twiddles<T>& w) {
    forward_twiddled(z1, z2, z3, z4, z5, z6, z7, z8, w);
  }
};

template <class P>
struct inverse_kernels {
  static TARVO_INLINE TARVO_PATH_TARGET void corner(double* p, std::int32_t s) {
    inverse_corner(p[0], p[s], p[2 * s], p[3 * s]);
  }
  static TARVO_INLINE TARVO_PATH_TARGET void eighth(double* p, std::int32_t s) {
    inverse_eighth(p[0], p[s], p[2 * s], p[3 * s]);
  }
  template <class T>
  static TARVO_INLINE TARVO_PATH_TARGET void twiddled(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6,
                                                      T& z7, T& z8, const twiddles<T>& w) {
    inverse_twiddled(z1, z2, z3, z4, z5, z6, z7, z8, w);
  }
};

// The top stage of the forward transform, the squaring and the top stage of
// the inverse, on the same positions: k + j q4 pairs with n - k - j q4.
template <class P>
struct top_kernels {
  static TARVO_INLINE TARVO_PATH_TARGET void corner(double* p, std::int32_t s) {
    top_corner_square(p[0], p[s], p[2 * s], p[3 * s]);
  }
  static TARVO_INLINE TARVO_PATH_TARGET void eighth(double* p, std::int32_t s) {
    top_eighth_square(p[0], p[s], p[2 * s], p[3 * s]);
  }
  template <class T>
  static TARVO_INLINE TARVO_PATH_TARGET void twiddled(T& z1, T& z2, T& z3, T& z4, T& z5, T& z6,
                                                      T& z7, T& z8, const twiddles<T>& w) {
    top_twiddled_square(z1, z2, z3, z4, z5, z6, z7, z8, w);
  }
};

// Lanes k .. k + lanes - 1 at p (and the quarters on), and, reversed, the
// mirrored positions from m.
template <class P, class Kernels>
TARVO_INLINE TARVO_PATH_TARGET void twiddled_group(double* p, double* m, std::int32_t s,
                                                   const twiddles<vector_of<P>>& w) {
  using ops = vector_ops<vector_of<P>>;
  vector_of<P> z1 = ops::load(p), z2 = ops::load(p + s), z3 = ops::load(p + 2 * s),
               z4 = ops::load(p + 3 * s);
  vector_of<P> z5 = ops::reversed(ops::load(m)), z6 = ops::reversed(ops::load(m + s)),
               z7 = ops::reversed(ops::load(m + 2 * s)), z8 = ops::reversed(ops::load(m + 3 * s));
  Kernels::twiddled(z1, z2, z3, z4, z5, z6, z7, z8, w);
  ops::store(p, z1);
  ops::store(p + s, z2);
  ops::store(p + 2 * s, z3);
  ops::store(p + 3 * s, z4);
  ops::store(m, ops::reversed(z5));
  ops::store(m + s, ops::reversed(z6));
  ops::store(m + 2 * s, ops::reversed(z7));
  ops::store(m + 3 * s, ops::reversed(z8));
}

template <class Kernels>
TARVO_INLINE TARVO_PATH_TARGET void twiddled_single(double* p, double* m, std::int32_t s,
                                       const twiddles<double>& w) {
  Kernels::twiddled(p[0], p[s], p[2 * s], p[3 * s], m[0], m[s], m[2 * s], m[3 * s], w);
}

// The butterflies of the stage of length L at the block at `origin` for
// k = k0 .. k1 - 1, all in the column.
template <class P, class Kernels>
TARVO_PATH_TARGET void stage_run(const column& c, std::int32_t origin, std::int32_t L,
                                 std::int32_t k0, std::int32_t k1) {
  constexpr std::int32_t lanes = group_lanes<P>;
  const std::int32_t q4 = L / 4, q8 = L / 8;
  const std::int32_t s = (q4 >> c.q_bits) * c.slots;
  const stage_twiddles& w = twiddles_of_stage(L);
  for (std::int32_t k = k0; k < k1;) {
    if (k == 0) {
      Kernels::corner(c.at(origin), s);
      ++k;
    } else if (k == q8) {
      Kernels::eighth(c.at(origin + q8), s);
      ++k;
    } else if (k + lanes <= k1 && k + lanes - 1 < q8) {
      twiddled_group<P, Kernels>(c.at(origin + k), c.at(origin + q4 - k - (lanes - 1)), s,
                                 load_twiddles<P>(w, k));
      k += lanes;
    } else {
      twiddled_single<Kernels>(c.at(origin + k), c.at(origin + q4 - k), s, twiddle_at(w, k));
      ++k;
    }
  }
}

// A column past the first at the stage of length L: its runs hold no k = 0
// and no k = L/8, and run in whole groups where the column's width is a
// multiple of the lanes. For k = m q + a + lanes i in the
// first run, row m on from the block's rows, the mirrored positions lie
// q4 / q - m - 1 rows on, in the second run, reversed; for k in the second
// run the other way round.
template <class P, class Kernels>
TARVO_PATH_TARGET void regular_column_stage(const column& c, std::int32_t L) {
  constexpr std::int32_t lanes = group_lanes<P>;
  const std::int32_t q = 1 << c.q_bits, q4 = L / 4, q8 = L / 8;
  const std::int32_t w = c.runs[0].length, S = c.slots;
  const std::int32_t s = (q4 >> c.q_bits) * S;
  const std::int32_t a0 = c.runs[0].start, a1 = c.runs[1].start;
  const stage_twiddles& t = twiddles_of_stage(L);
  const std::int32_t mirrored_rows = q4 >> c.q_bits;
  for (std::int32_t start = 0, stride = 2 * L; start < n; start = 2 * stride - L, stride *= 4) {
    for (std::int32_t origin = start; origin < n; origin += stride) {
      double* block = c.room + (origin >> c.q_bits) * S;
      for (std::int32_t m = 0; m * q < q8; ++m) {
        double* forward_row = block + m * S;
        double* mirror_row = block + (mirrored_rows - m - 1) * S;
        for (std::int32_t i = 0; i < w; i += lanes) {
          twiddled_group<P, Kernels>(forward_row + i, mirror_row + 2 * w - lanes - i, s,
                                     load_twiddles<P>(t, m * q + a0 + i));
        }
        if (m * q + a1 > q8) continue;
        for (std::int32_t i = 0; i < w; i += lanes) {
          twiddled_group<P, Kernels>(forward_row + w + i, mirror_row + w - lanes - i, s,
                                     load_twiddles<P>(t, m * q + a1 + i));
        }
      }
    }
  }
}

// The stage of length L over the column: at every block of that length
// (the split-radix order of their origins; they touch disjoint positions),
// every k from 0 to L/8 whose residue is the column's.
template <class P, class Kernels>
TARVO_PATH_TARGET void column_stage(const column& c, std::int32_t L) {
  if (c.runs[0].length > 1 && c.runs[0].length % group_lanes<P> == 0) {
    regular_column_stage<P, Kernels>(c, L);
    return;
  }
  const std::int32_t q = 1 << c.q_bits, q8 = L / 8;
  for (std::int32_t start = 0, stride = 2 * L; start < n; start = 2 * stride - L, stride *= 4) {
    for (std::int32_t origin = start; origin < n; origin += stride) {
      for (const residue_run& run : c.runs) {
        for (std::int32_t k0 = run.start; k0 <= q8; k0 += q) {
          const std::int32_t k1 = k0 + run.length < q8 + 1 ? k0 + run.length : q8 + 1;
          stage_run<P, Kernels>(c, origin, L, k0, k1);
        }
      }
    }
  }
}

template <class P>
TARVO_PATH_TARGET void run_column(double* z, column_work work, std::int32_t index,
                                  std::int32_t thread) {
  column c(index, tables.column_rooms + static_cast<std::size_t>(thread) * tables.column_room_length);
  c.copy<P, false>(z);
  const std::int32_t lowest = 2 * plan.block_length;
  if (work != column_work::inverse) {
    const std::int32_t top = work == column_work::forward ? n : n / 2;
    for (std::int32_t L = lowest; L <= top; L *= 2) column_stage<P, forward_kernels<P>>(c, L);
  }
  if (work == column_work::square) column_stage<P, top_kernels<P>>(c, n);
  if (work != column_work::forward) {
    const std::int32_t top = work == column_work::inverse ? n : n / 2;
    for (std::int32_t L = top; L >= lowest; L /= 2) column_stage<P, inverse_kernels<P>>(c, L);
  }
  c.copy<P, true>(z);
}

}  // namespace columns

// Neighbouring columns share a line at each row, where one's first run
// ends and the next one's begins: the columns are handed out in the order
// of their reversed indices, so that those running at once lie far apart.
// Column 0, the slowest, still goes first.
template <class P>
TARVO_PATH_TARGET void run_columns(double* z, column_work work) {
  using columns::run_column;
  const std::int32_t columns = plan.block_length / (4 * plan.column_width);
  const std::int32_t bits = __builtin_ctz(static_cast<unsigned>(columns));
  run_each(columns, [=](std::int32_t i, std::int32_t thread) {
    std::int32_t index = 0;
    for (std::int32_t b = 0; b < bits; ++b) index |= ((i >> b) & 1) << (bits - 1 - b);
    run_column<P>(z, work, index, thread);
  });
}

}  // namespace fast
}  // namespace tarvo
