// The rounding pass over words held in the transform's order
// (scrambled_pass.cpp, with its lanes in rows.h): rows, segments,
// lines and lanes as DESIGN.md, section 4, has them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/runner.h"
#include "fast/linear/rounding_words.h"
#include "fast/plan.h"
#include "fast/word_tables.h"

namespace tarvo {
namespace fast_scrambled {

// Cache lines per row, and lanes: eight words per line.
constexpr std::int32_t row_line_count = 8;
constexpr std::int32_t row_line_bits = 3;
constexpr std::int32_t lanes = 8 * row_line_count;
// The lanes of each pair of lines of a row make a part where several
// threads share the work; alone, the two halves of a row's lines. (A part
// of one line measured 1.5 to 2 times slower on four cores at 2^20 words: a
// core asks for the lines in pairs, and the other of a pair was another
// core's.)
constexpr std::int32_t most_line_parts = row_line_count / 2;
inline std::int32_t line_part_count(std::int32_t threads) {
  return threads > 1 ? most_line_parts : 2;
}
// Rows per block: the repair of a block works on the chains its lanes stored.
constexpr std::int32_t block_rows = 32;
constexpr std::int32_t lead_in_rows = 8;
// Where more threads than the line parts share the work, each segment's rows
// are cut into ranges too, each range's lanes starting from a lead-in over
// the rows below it, as a segment's start does (four line parts alone left
// the pass at half of a step on fifteen cores, from 2^20 words on): four
// ranges, or as many as there are threads, a power of two up to
// most_row_ranges, where each range keeps least_range_rows rows. With
// sixteen parts on fifteen threads the last part began when the others were
// done, and sixty-four made the pass 0.8 times as long at 2^22 words; a
// step on 15 cores took 0.96 times as long at 2^18 and 2^22, 0.98 at 2^19
// and 1.02 at 2^20 (paired medians of 9).
constexpr std::int32_t fewest_row_ranges = 4, most_row_ranges = 16, least_range_rows = 512;
static_assert(fast::held_length >= 2 * lanes * block_rows * fewest_row_ranges &&
                  least_range_rows >= 2 * block_rows && lanes == row_length,
              "a row is one of the layout's rows, and a segment's range of rows holds two "
              "blocks or more");
// The most ranges the rows of a transform of `length` words are cut into.
constexpr std::int32_t most_row_ranges_at(std::int32_t length) {
  std::int32_t ranges = fewest_row_ranges;
  while (ranges < most_row_ranges && length / lanes / (2 * ranges) >= least_range_rows) ranges *= 2;
  return ranges;
}
inline std::int32_t row_range_count(std::int32_t threads) {
  if (threads <= most_line_parts) return 1;
  const std::int32_t most = most_row_ranges_at(n);
  std::int32_t ranges = fewest_row_ranges;
  while (ranges < threads && ranges < most) ranges *= 2;
  return ranges;
}
constexpr std::int32_t most_parts = most_line_parts * most_row_ranges;

constexpr std::int32_t reversed_bits(std::int32_t v, std::int32_t bits) {
  std::int32_t r = 0;
  for (std::int32_t i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
  return r;
}

// Position l of a row, element c = l % 8 of line i = l / 8, holds the word
// of segment rev3(c) row_line_count + rev(i), rev3 and rev the reversals of
// three and of row_line_bits bits: the position's own index reversed, as the
// transform's order reverses it.
constexpr std::int32_t segment_of(std::int32_t l) {
  return reversed_bits(l & 7, 3) * row_line_count + reversed_bits(l >> 3, row_line_bits);
}

constexpr std::int32_t lane_of(std::int32_t segment) {
  return 8 * reversed_bits(segment % row_line_count, row_line_bits) +
         reversed_bits(segment / row_line_count, 3);
}

// Lane l's word of row u, in the words' own order.
inline std::int32_t word_index(std::int32_t l, std::int32_t row) {
  return segment_of(l) * (n / lanes) + row;
}

// The work on one block of rows. Chains in the rows' order: row k (from -3,
// the three rows below the block), lane l, at lanes (k + 3) + l.
struct row_block : fast_rounding::lane_limits {
  std::uint64_t chain[lanes * (3 + block_rows)];
  // The chains the lanes had after their lead-in, for the three words below
  // the start of each segment's range, in the same layout as rows -3 to -1.
  std::uint64_t lead_in[3 * lanes];
  // The block's words as the transform left them, in the same layout.
  double unrounded[lanes * block_rows];
  std::int32_t first_row = 0;
  // The rows [begin_row, end_row) of each segment that this block's work
  // runs through, block after block: a range of them.
  std::int32_t begin_row = 0, end_row = 0;
  // The lanes this block's work covers: those of lines [first_line,
  // end_line) of each row.
  std::int32_t first_line = 0, end_line = row_line_count;
  const std::int32_t short_bits = std::ilogb(low);
  // The lanes clamp magnitudes to safe_limit, so that every word the pass
  // cannot take is among those that may fail the check.
  const double safe = fast_rounding::safe_limit();
  double maxerr = 0.0;
  // The errors of the words that the repair redid in each lane's first block,
  // on chains from the lead-in.
  double first_errors[lanes] = {};
  bool failed = false, maybe_beyond = false, any_unsettled = false;
  // Whether a chain of this part's lanes owed a word beyond its third in
  // this pass, so that they follow every chain over four words (rows.h).
  bool four_word_chains = false;
  // How far the carry out of each lane's last word so far is from its guess.
  std::int32_t change[lanes] = {};

  std::uint64_t& of(std::int32_t l, std::int32_t k) { return chain[lanes * (k + 3) + l]; }

  std::int32_t first_lane() const { return 8 * first_line; }
  std::int32_t end_lane() const { return 8 * end_line; }

  // Another block's chains, words and carry changes, for a second look at it.
  void copy_block(const row_block& other) {
    std::memcpy(chain, other.chain, sizeof chain);
    std::memcpy(unrounded, other.unrounded, sizeof unrounded);
    std::memcpy(change, other.change, sizeof change);
    first_row = other.first_row;
  }

  // Whether this is the first block of its range of rows.
  bool first_of_range() const { return first_row == begin_row; }

  // The chains that another block's lead-in left: rows -3 to -1 and lead_in.
  void take_lead_in(const row_block& other) {
    std::memcpy(chain, other.chain, 3 * lanes * sizeof chain[0]);
    std::memcpy(lead_in, other.lead_in, sizeof lead_in);
  }

  // The last three rows lead the next block.
  void carry_over() {
    for (std::int32_t i = 0; i < 3 * lanes; ++i) chain[i] = chain[lanes * block_rows + i];
    first_row += block_rows;
  }
};

// What the lanes keep from block to block, lane by lane: their chains (as
// lane_chains holds them) and their error maxima.
struct alignas(64) row_lanes {
  std::uint64_t rest1[lanes], rest2[lanes], rest3[lanes];
  std::uint64_t s1[lanes], s2[lanes], s3[lanes];
  std::uint64_t guess1[lanes];
  double maxerr[lanes];
};

// The lanes (bit l for lane l) with a word that may fail the check, and
// those with one that the merged balancing may have left out of range.
struct rare_lanes {
  std::uint64_t may_fail, unsettled;
};

// The lanes' work, in the vectors of one path (rows.h); the plan holds the
// one its path takes.
struct row_passes {
  // The lead-in of the range of rows from b.first_row: the lanes run over
  // the rows below it, from row 0 those of the segment below (the last
  // rows, where segment 0, which has none, takes zeros). Sets rows -3 to -1
  // of the first block and b.lead_in, and the lanes' chains in `lanes`.
  void (*lead_in)(const double* z, row_block& b, row_lanes& lanes);
  // The block's rows of z in place, in the lanes, their words as they were
  // kept in b.unrounded.
  rare_lanes (*run_rows)(double* z, row_block& b, row_lanes& lanes);
  // For each of the lanes in `among`, bit k set where row k's word may fail
  // the check, by the lanes' own test on b.unrounded.
  void (*words_that_may_fail)(const row_block& b, std::uint64_t among, std::uint32_t* masks);
};

extern const row_passes avx2_rows;
extern const row_passes avx512_rows;

}  // namespace fast_scrambled
}  // namespace tarvo
