// The lanes of the rounding pass over words in the transform's order: a row
// is `lanes` consecutive words, one of each segment, so the words come in
// and go out with plain loads and stores of whole cache lines.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "fast/held/scrambled.h"

namespace tarvo {
namespace fast_scrambled {

using fast_rounding::lane_totals;
using fast_rounding::lane_word;

namespace {

TARVO_ROUNDING_LANES inline lane_totals totals(__m256d maxerr, const row_block& b) {
  return {maxerr, _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_set1_pd(b.safe),
          _mm256_set1_pd(b.owed_reach)};
}

// The widths of the words of lanes 4 v to 4 v + 3 of row u, from the row's
// size classes: the short width, plus one for a long word.
TARVO_ROUNDING_LANES inline __m256i widths_of(std::int32_t u, std::int32_t v, __m256i short_width) {
  const __m256i classes = _mm256_set1_epi64x(static_cast<long long>(row_classes[u] >> (4 * v)));
  const __m256i bits = _mm256_set_epi64x(8, 4, 2, 1);
  const __m256i is_long = _mm256_cmpeq_epi64(_mm256_and_si256(classes, bits), bits);
  return _mm256_sub_epi64(short_width, is_long);
}

// Bit i set where lane i of `rare` is not zero.
TARVO_ROUNDING_LANES inline std::uint64_t marked(__m256i rare) {
  const __m256i none = _mm256_cmpeq_epi64(rare, _mm256_setzero_si256());
  return static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(none)) ^ 0xF);
}

// In the lead-in each lane takes the words of the segment below its own. In
// a row's lines after the first that segment sits at the same place of the
// line before in the segments' order; in the first line it is an eighth
// lower in the last line: elements 1 to 3 take elements 6, 4 and 5 of it,
// elements 4 to 7 its elements 0 to 3, and element 0 (segment 0) zeros.
constexpr std::int32_t last_line = row_line_count - 1;

constexpr std::int32_t vector_below(std::int32_t v) {
  const std::int32_t line = v / 2, half = v % 2;
  if (line != 0) {
    return 2 * reversed_bits(reversed_bits(line, row_line_bits) - 1, row_line_bits) + half;
  }
  return 2 * last_line + 1 - half;
}

template <class V>
TARVO_ROUNDING_LANES inline V from_below(std::int32_t v, V below);

template <>
TARVO_ROUNDING_LANES inline __m256d from_below(std::int32_t v, __m256d below) {
  if (v != 0) return below;
  return _mm256_blend_pd(_mm256_permute4x64_pd(below, 0x48), _mm256_setzero_pd(), 0x1);
}

template <>
TARVO_ROUNDING_LANES inline __m256i from_below(std::int32_t v, __m256i below) {
  if (v != 0) return below;
  return _mm256_blend_epi32(_mm256_permute4x64_epi64(below, 0x48), _mm256_setzero_si256(), 0x03);
}

}  // namespace

TARVO_ROUNDING_LANES void lead_in(const double* z, row_block& b, row_lanes& state) {
  const __m256i none = _mm256_setzero_si256();
  const __m256i short_width = _mm256_set1_epi64x(b.short_bits);
  lane_totals unused = totals(_mm256_setzero_pd(), b);
  for (lane_chains& c : state.vector) c = {none, none, none, none, none, none, none};
  const std::int32_t rows = n / lanes;
  for (std::int32_t u = rows - lead_in_rows; u < rows; ++u) {
    const std::int32_t p = row_lines[u];
    // Rows -3 to -1 of the first block are the last three of the lead-in.
    std::uint64_t scratch[lanes];
    const std::int32_t t = u - (rows - 3);
    std::uint64_t* chains = t >= 0 ? b.chain + lanes * t : scratch;
    for (std::int32_t v = 0; v < lane_vectors; ++v) {
      const std::int32_t below = vector_below(v);
      const __m256d y = from_below(v, _mm256_loadu_pd(z + p + 4 * below));
      const __m256i widths = from_below(v, widths_of(u, below, short_width));
      lane_word<true, false>(state.vector[v], unused, y, widths, chains + 4 * v);
    }
  }
  for (std::int32_t i = 0; i < 3 * lanes; ++i) b.lead_in[i] = b.chain[i];
  for (__m256d& e : state.maxerr) e = _mm256_setzero_pd();
}

// How many visits ahead a line is asked for. The lines come mostly from the
// caches of the other cores, which wrote them in the transform; asking early
// made the step at 2^15 to 2^20 words 1.2 to 1.3 times faster on four cores.
// The lines of one pass share a set of the first-level cache, whose eight
// ways hold this many (4, 16 and 24 were 1.2 to 1.4 times slower).
constexpr std::int32_t prefetch_distance = 8;

// Where the line `prefetch_distance` visits after row k's line `line` lies:
// further down the block's rows, in the part's next line, or in the next
// block's first line; -1 past the last row.
inline std::int32_t line_ahead(const row_block& b, std::int32_t line, std::int32_t k) {
  std::int32_t row = b.first_row + k + prefetch_distance;
  if (k + prefetch_distance >= block_rows) {
    row -= block_rows;
    if (++line == b.end_line) {
      line = b.first_line;
      row += block_rows;
      if (row >= n / lanes) return -1;
    }
  }
  return row_lines[row] + 8 * line;
}

// The lines at one place of the rows lie at strides of a power of two, on
// the same sets of the caches; so each line of a row is read and written in
// one visit, a pass over the block's rows per line, its two vectors of lanes
// keeping their chains in registers.
TARVO_ROUNDING_LANES rare_lanes run_rows(double* z, row_block& b, row_lanes& state) {
  const __m256i short_width = _mm256_set1_epi64x(b.short_bits);
  rare_lanes rare = {0, 0};
  for (std::int32_t line = b.first_line; line < b.end_line; ++line) {
    const std::int32_t v = 2 * line, at = 8 * line;
    lane_chains c0 = state.vector[v], c1 = state.vector[v + 1];
    lane_totals t0 = totals(state.maxerr[v], b), t1 = totals(state.maxerr[v + 1], b);
    for (std::int32_t k = 0; k < block_rows; ++k) {
      const std::int32_t u = b.first_row + k;
      const std::int32_t p = row_lines[u] + at;
      const std::int32_t ahead = line_ahead(b, line, k);
      if (ahead >= 0) _mm_prefetch(reinterpret_cast<const char*>(z + ahead), _MM_HINT_T0);
      const __m256d y0 = _mm256_loadu_pd(z + p), y1 = _mm256_loadu_pd(z + p + 4);
      double* kept = b.unrounded + lanes * k + at;
      _mm256_storeu_pd(kept, y0);
      _mm256_storeu_pd(kept + 4, y1);
      std::uint64_t* chains = b.chain + lanes * (k + 3) + at;
      const __m256d low = lane_word<true, true>(c0, t0, y0, widths_of(u, v, short_width), chains);
      const __m256d high =
          lane_word<true, true>(c1, t1, y1, widths_of(u, v + 1, short_width), chains + 4);
      _mm256_storeu_pd(z + p, low);
      _mm256_storeu_pd(z + p + 4, high);
    }
    state.vector[v] = c0;
    state.vector[v + 1] = c1;
    state.maxerr[v] = t0.maxerr;
    state.maxerr[v + 1] = t1.maxerr;
    rare.may_fail |= (marked(t0.may_fail) | (marked(t1.may_fail) << 4)) << at;
    rare.unsettled |= (marked(t0.unsettled) | (marked(t1.unsettled) << 4)) << at;
  }
  return rare;
}

// As lane_word leaves them: what the chains of the three words below still
// owe from the block's first word on, their signs, and the carry guessed out
// of the word below from its own digit.
void lane_from_chains(const row_block& b, row_lanes& state, std::int32_t l) {
  using namespace fast_rounding;
  const std::int32_t j = word_index(l, b.first_row);
  const std::uint32_t shifts = chain_shifts[j];
  std::uint64_t rest[3], sign[3];
  for (std::int32_t t = 1; t <= 3; ++t) {
    const std::uint64_t chain = b.chain[lanes * (3 - t) + l];
    rest[t - 1] = magnitude_of(chain) >> ((shifts >> (8 * t)) & 0xff);
    sign[t - 1] = sign_of(chain);
  }
  const std::uint32_t below = chain_shifts[j - 1];
  const std::uint64_t guess = static_cast<std::uint64_t>(
      guessed_carry(own_digit(b.chain[2 * lanes + l], digit_mask(below)), below));
  lane_chains& c = state.vector[l / 4];
  const std::int32_t i = l % 4;
  auto set = [i](__m256i& v, std::uint64_t value) {
    std::uint64_t lane[4];
    std::memcpy(lane, &v, sizeof lane);
    lane[i] = value;
    std::memcpy(&v, lane, sizeof lane);
  };
  set(c.rest1, rest[0]), set(c.rest2, rest[1]), set(c.rest3, rest[2]);
  set(c.s1, sign[0]), set(c.s2, sign[1]), set(c.s3, sign[2]);
  set(c.guess1, guess);
}

TARVO_ROUNDING_LANES void words_that_may_fail(const row_block& b, std::uint64_t among,
                                              std::uint32_t* masks) {
  const __m256d clamp = _mm256_set1_pd(b.safe);
  const __m256d reach = _mm256_set1_pd(b.owed_reach);
  for (std::int32_t l = 0; l < lanes; ++l) masks[l] = 0;
  for (std::int32_t v = 0; v < lane_vectors; ++v) {
    if (((among >> (4 * v)) & 0xF) == 0) continue;
    for (std::int32_t k = 0; k < block_rows; ++k) {
      const __m256d y = _mm256_loadu_pd(b.unrounded + lanes * k + 4 * v);
      const __m256d a = fast_rounding::clamped_magnitude(y, clamp);
      const int marks =
          _mm256_movemask_pd(_mm256_castsi256_pd(fast_rounding::may_fail_check(a, reach)));
      for (std::int32_t i = 0; i < 4; ++i) {
        masks[4 * v + i] |= static_cast<std::uint32_t>((marks >> i) & 1) << k;
      }
    }
  }
}

}  // namespace fast_scrambled
}  // namespace tarvo
