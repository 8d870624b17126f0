// The lanes of the rounding pass over words in the transform's order: a row
// is `lanes` consecutive words, one of each segment, so the words come in
// and go out with plain loads and stores of whole cache lines. Written once
// for every path; for the paths' translation units only (DESIGN.md, "Vector
// paths").
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "fast/held/scrambled.h"
#include "fast/linear/rounding_lane.h"

namespace tarvo {
namespace fast_scrambled {

using fast_rounding::lane_chains;
using fast_rounding::lane_integers;
using fast_rounding::lane_ops;
using fast_rounding::lane_totals;
using fast_rounding::lane_vector;
using fast_rounding::lane_word;

template <class P>
constexpr std::int32_t vector_lanes = lane_ops<lane_vector<P>>::lanes;

template <class P>
TARVO_INLINE TARVO_PATH_TARGET lane_totals<P> totals(lane_vector<P> maxerr, const row_block& b) {
  return {maxerr, lane_integers<P>{}, lane_integers<P>{}, lane_vector<P>{} + b.safe,
          lane_vector<P>{} + b.owed_reach};
}

// The chains of lanes l .. l + vector_lanes - 1 as the lanes keep them, and
// back.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET lane_chains<P> chains_of(const row_lanes& s, std::int32_t l) {
  using ops = lane_ops<lane_vector<P>>;
  return {ops::load(s.rest1 + l), ops::load(s.rest2 + l), ops::load(s.rest3 + l),
          ops::load(s.s1 + l),    ops::load(s.s2 + l),    ops::load(s.s3 + l),
          ops::load(s.guess1 + l)};
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET void keep_chains(row_lanes& s, std::int32_t l,
                                                const lane_chains<P>& c) {
  using ops = lane_ops<lane_vector<P>>;
  ops::store(s.rest1 + l, c.rest1), ops::store(s.rest2 + l, c.rest2);
  ops::store(s.rest3 + l, c.rest3), ops::store(s.s1 + l, c.s1);
  ops::store(s.s2 + l, c.s2), ops::store(s.s3 + l, c.s3), ops::store(s.guess1 + l, c.guess1);
}

// The widths of the words of lanes l .. l + vector_lanes - 1 from the size
// classes `classes` of their line (bit i for element i).
template <class P>
TARVO_INLINE TARVO_PATH_TARGET fast_rounding::lane_widths<P> widths_of(
    std::uint64_t classes, std::int32_t l, const fast_rounding::size_widths<P>& sizes) {
  return sizes.of(classes >> l);
}

// In the lead-in of a segment's first range each lane takes the words of the
// segment below its own (of a range above it, those of its own lane). In
// a row's lines after the first that segment sits at the same place of the
// line before in the segments' order; in the first line it is an eighth
// lower in the last line, at element below_in_last_line[c] for element c;
// element 0 (segment 0) takes zeros.
constexpr std::int32_t last_line = row_line_count - 1;
constexpr std::int32_t below_in_last_line[8] = {0, 6, 4, 5, 0, 1, 2, 3};

constexpr std::int32_t line_below(std::int32_t line) {
  return reversed_bits(reversed_bits(line, row_line_bits) - 1, row_line_bits);
}

template <class P>
TARVO_PATH_TARGET void lead_in(const double* z, row_block& b, row_lanes& state) {
  using D = lane_vector<P>;
  using ops = lane_ops<D>;
  constexpr std::int32_t W = vector_lanes<P>;
  const fast_rounding::size_widths<P> sizes(b.short_bits);
  lane_totals<P> unused = totals<P>(D{}, b);
  const bool segment_below = b.first_row == 0;
  const std::int32_t rows = segment_below ? n / lanes : b.first_row;
  for (std::int32_t line = 0; line < row_line_count; ++line) {
    lane_chains<P> c[8 / W] = {};
    for (std::int32_t u = rows - lead_in_rows; u < rows; ++u) {
      const std::int32_t p = row_lines[u];
      // Rows -3 to -1 of the first block are the last three of the lead-in.
      std::uint64_t scratch[lanes];
      const std::int32_t t = u - (rows - 3);
      std::uint64_t* chains = t >= 0 ? b.chain + lanes * t : scratch;
      double below[8];
      std::uint64_t classes;
      if (!segment_below) {
        for (std::int32_t e = 0; e < 8; ++e) below[e] = z[p + 8 * line + e];
        classes = (row_classes[u] >> (8 * line)) & 0xff;
      } else if (line == 0) {
        const double* last = z + p + 8 * last_line;
        const std::uint64_t last_classes = row_classes[u] >> (8 * last_line);
        classes = 0;
        for (std::int32_t e = 0; e < 8; ++e) {
          below[e] = e == 0 ? 0.0 : last[below_in_last_line[e]];
          classes |= ((last_classes >> below_in_last_line[e]) & 1) << e;
        }
      } else {
        const std::int32_t from = line_below(line);
        for (std::int32_t e = 0; e < 8; ++e) below[e] = z[p + 8 * from + e];
        classes = (row_classes[u] >> (8 * from)) & 0xff;
      }
      for (std::int32_t i = 0; i < 8 / W; ++i) {
        lane_word<P, true, false>(c[i], unused, ops::load(below + W * i),
                                  widths_of<P>(classes, W * i, sizes),
                                  chains + 8 * line + W * i);
      }
    }
    for (std::int32_t i = 0; i < 8 / W; ++i) keep_chains<P>(state, 8 * line + W * i, c[i]);
  }
  for (std::int32_t i = 0; i < 3 * lanes; ++i) b.lead_in[i] = b.chain[i];
  for (double& e : state.maxerr) e = 0.0;
}

// How many visits ahead a line is asked for. The lines come mostly from the
// caches of the other cores, which wrote them in the transform; asking early
// made the step at 2^15 to 2^20 words 1.2 to 1.3 times faster on four cores.
// The lines of one pass share a set of the first-level cache, whose eight
// ways hold this many (4, 16 and 24 were 1.2 to 1.4 times slower).
constexpr std::int32_t prefetch_distance = 8;

// Where the line `prefetch_distance` visits after row k's line `line` lies:
// further down the block's rows, in the part's next line, or in the next
// block's first line; -1 past the range's last row.
inline std::int32_t line_ahead(const row_block& b, std::int32_t line, std::int32_t k) {
  std::int32_t row = b.first_row + k + prefetch_distance;
  if (k + prefetch_distance >= block_rows) {
    row -= block_rows;
    if (++line == b.end_line) {
      line = b.first_line;
      row += block_rows;
      if (row >= b.end_row) return -1;
    }
  }
  return row_lines[row] + 8 * line;
}

// Where the line of row u one pass after `line` lies: the part's next line,
// or its first line in the next block; -1 past the range's last row.
//
// The lines of a pass share one set of every cache level that the rows'
// stride reaches, so asking prefetch_distance visits ahead cannot cover the
// time a line takes to come from memory (8 lines in flight held a pass at
// 2^22 words to 2.3 ns a word on one core). The next pass's lines lie in
// another set: asked for a pass ahead as well, they wait, most of them
// evicted to the last-level cache, closer than memory, and the near request
// brings them on from there. On one core (Zen 5, thread times, medians of
// 5 runs interleaved) the pass took 0.74 times as long at 2^20 words and
// 0.60 at 2^22 on the 512-bit path, 0.91 and 0.66 on AVX2, 0.97 and 1.00
// at 2^18.
inline std::int32_t line_a_pass_ahead(const row_block& b, std::int32_t line, std::int32_t u) {
  if (++line == b.end_line) {
    line = b.first_line;
    u += block_rows;
    if (u >= b.end_row) return -1;
  }
  return row_lines[u] + 8 * line;
}

// The lanes of line `line` from where the block's lanes left them.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET void start_line(const row_block& b, const row_lanes& state,
                                               std::int32_t line, lane_chains<P>* c,
                                               lane_totals<P>* t) {
  using ops = lane_ops<lane_vector<P>>;
  constexpr std::int32_t W = vector_lanes<P>;
#pragma GCC unroll 2
  for (std::int32_t i = 0; i < 8 / W; ++i) {
    c[i] = chains_of<P>(state, 8 * line + W * i);
    t[i] = totals<P>(ops::load(state.maxerr + 8 * line + W * i), b);
  }
}

// Line `line` of each of the block's rows, in one pass over them, with
// chains followed over `four_words` or three (lane_word); `again` for a
// second pass, on the words the first kept.
template <class P, bool four_words, bool again>
TARVO_INLINE TARVO_PATH_TARGET void run_line(double* z, row_block& b, std::int32_t line,
                                             lane_chains<P>* c, lane_totals<P>* t,
                                             const fast_rounding::size_widths<P>& sizes) {
  using D = lane_vector<P>;
  using ops = lane_ops<D>;
  constexpr std::int32_t W = vector_lanes<P>, per_line = 8 / W;
  const std::int32_t at = 8 * line;
  for (std::int32_t k = 0; k < block_rows; ++k) {
    const std::int32_t u = b.first_row + k;
    const std::int32_t p = row_lines[u] + at;
    if (!again) {
      const std::int32_t ahead = line_ahead(b, line, k);
      if (ahead >= 0) fast::ask_for_writing(z + ahead);
      const std::int32_t next_pass = line_a_pass_ahead(b, line, u);
      if (next_pass >= 0) fast::ask_for_writing(z + next_pass);
    }
    const std::uint64_t classes = row_classes[u] >> at;
    double* kept = b.unrounded + lanes * k + at;
    std::uint64_t* chains = b.chain + lanes * (k + 3) + at;
#pragma GCC unroll 2
    for (std::int32_t i = 0; i < per_line; ++i) {
      const D y = ops::load((again ? kept : z + p) + W * i);
      if (!again) ops::store(kept + W * i, y);
      ops::store(z + p + W * i, lane_word<P, true, true, four_words>(
                                    c[i], t[i], y, widths_of<P>(classes, W * i, sizes),
                                    chains + W * i));
    }
  }
}

// The lines at one place of the rows lie at strides of a power of two, on
// the same sets of the caches; so each line of a row is read and written in
// one visit, a pass over the block's rows per line, its vectors of lanes
// keeping their chains in registers.
//
// The chains are followed over three words where they came in owing
// nothing to a fourth, with a second pass over four where one turns out
// to (lane_word); once one did, the block's later lines, and its part's
// later blocks, take four at once. No chain can owe a fourth word of 18
// bits or more (three words hold 2^54); with the shortest words of a
// length, some 10 bits, real steps' chains do. Over three words, four
// vector operations fewer a word: the held pass alone, on one
// core, took 0.93 to 0.97 times as long from 2^16 to 2^20 words on either
// path (paired medians of 9).
//
// The loops over a line's vectors are unrolled, so that their chains and
// totals are values, not arrays the 256-bit path kept in memory around the
// rows: 179 of its 860 instructions reach the stack rather than 303 of 1063
// (bench/spills.sh), and a held step on one core took 0.975 to 0.995 times
// as long at 2^14 and 2^16 words and 0.98 to 1.0 at 2^18 and 2^20 (medians
// of 5 to 7 rounds in five series; the 512-bit path, one vector a line,
// whose code is the same, scattered 0.98 to 1.01 in the same runs). The
// row loop itself still spills a fifth of its instructions there, two
// vectors' 26 chains and totals in 16 registers; a pass over the rows per
// vector spilled 6 in 94 a word, but the step took 1.01 to 1.06 times as
// long, the two chains no longer overlapping.
template <class P>
TARVO_PATH_TARGET rare_lanes run_rows(double* z, row_block& b, row_lanes& state) {
  using ops = lane_ops<lane_vector<P>>;
  constexpr std::int32_t W = vector_lanes<P>, per_line = 8 / W;
  const fast_rounding::size_widths<P> sizes(b.short_bits);
  rare_lanes rare = {0, 0};
  for (std::int32_t line = b.first_line; line < b.end_line; ++line) {
    const std::int32_t at = 8 * line;
    lane_chains<P> c[per_line];
    lane_totals<P> t[per_line];
    start_line<P>(b, state, line, c, t);
    std::uint32_t owing = 0;
#pragma GCC unroll 2
    for (std::int32_t i = 0; i < per_line; ++i) owing |= ops::marked(c[i].rest3);
    if (owing == 0 && !b.four_word_chains) {
      run_line<P, false, false>(z, b, line, c, t, sizes);
#pragma GCC unroll 2
      for (std::int32_t i = 0; i < per_line; ++i) {
        owing |= ops::marked(t[i].owed_past_three >> b.short_bits);
      }
      if (owing != 0) {
        b.four_word_chains = true;
        start_line<P>(b, state, line, c, t);
        run_line<P, true, true>(z, b, line, c, t, sizes);
      }
    } else {
      run_line<P, true, false>(z, b, line, c, t, sizes);
    }
#pragma GCC unroll 2
    for (std::int32_t i = 0; i < per_line; ++i) {
      keep_chains<P>(state, at + W * i, c[i]);
      ops::store(state.maxerr + at + W * i, t[i].maxerr);
      rare.may_fail |= std::uint64_t{ops::marked(t[i].may_fail)} << (at + W * i);
      rare.unsettled |= std::uint64_t{ops::marked(t[i].unsettled)} << (at + W * i);
    }
  }
  return rare;
}

template <class P>
TARVO_PATH_TARGET void words_that_may_fail(const row_block& b, std::uint64_t among,
                                           std::uint32_t* masks) {
  using D = lane_vector<P>;
  using ops = lane_ops<D>;
  constexpr std::int32_t W = vector_lanes<P>;
  const D clamp = D{} + b.safe;
  const D reach = D{} + b.owed_reach;
  for (std::int32_t l = 0; l < lanes; ++l) masks[l] = 0;
  for (std::int32_t v = 0; v < lanes / W; ++v) {
    if (((among >> (W * v)) & ((std::uint64_t{1} << W) - 1)) == 0) continue;
    for (std::int32_t k = 0; k < block_rows; ++k) {
      const D a = fast_rounding::clamped_magnitude<P>(ops::load(b.unrounded + lanes * k + W * v),
                                                      clamp);
      const std::uint32_t marks = ops::marked(fast_rounding::may_fail_check<P>(a, reach));
      for (std::int32_t i = 0; i < W; ++i) {
        masks[W * v + i] |= ((marks >> i) & 1) << k;
      }
    }
  }
}

template <class P>
constexpr row_passes rows_of() {
  return {lead_in<P>, run_rows<P>, words_that_may_fail<P>};
}

}  // namespace fast_scrambled
}  // namespace tarvo
