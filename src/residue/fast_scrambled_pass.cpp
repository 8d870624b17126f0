// The linear passes of a step on words held in the transform's order: the
// rounding, the digit chains and the balancing of fast_linear_passes, with
// the same words and the same error, read from the transform's output and
// written to a second array, so that the output stays whole until the pass
// knows it has gone right.
//
// The lanes take the segments of the vector side by side (fast_scrambled.h).
// Blocks of rows are put right as the rounding pass's blocks are, one lane at
// a time in the words' own order: words that may fail the check redone the
// plain way until the lanes agree again, then the guessed carries corrected.
// What the segments hand each other is settled at the end: each segment's
// lane began on the chains of a lead-in, which almost always are the ones
// the segment below ended on, and the carry changes left at a segment's end
// are carried on into the next. Where a lead-in's chains were not right, or
// where a word is large enough for the pass to fail, the output goes back
// into the words' own order for fast_linear_passes.
#include <cstdint>

#include "residue/fast_balance_words.h"
#include "residue/fast_residue.h"
#include "residue/fast_rounding_words.h"
#include "residue/fast_scrambled.h"
#include "residue/residue.h"
#include "transform/fast_engine.h"

namespace tarvo {

namespace {

using namespace fast_scrambled;
using fast_balance::balance;
using fast_balance::balances;

// One lane of a block as redo_word sees a block of words.
struct lane_view {
  row_block& b;
  const double* from;
  std::int32_t l;
  double& maxerr;
  bool& failed;
  bool& maybe_beyond;
  bool& any_unsettled;

  lane_view(row_block& block, const double* unrounded, std::int32_t lane)
      : b(block),
        from(unrounded),
        l(lane),
        maxerr(block.maxerr),
        failed(block.failed),
        maybe_beyond(block.maybe_beyond),
        any_unsettled(block.any_unsettled) {}

  std::uint64_t& of(std::int32_t k) { return b.of(l, k); }
  double unrounded_of(std::int32_t k) const { return from[row_lines[b.first_row + k] + l]; }
};

// Word j at permute[j]: the words in their own order, for the plain steps.
struct scrambled_words {
  double* z;
  double& operator[](std::int32_t j) const { return z[permute[j]]; }
};

// From row k of lane l, with the words below plain, the words the plain way
// until three in a row come out as the lanes had them, past `at_least` (or
// the block ends); returns the row after the last one redone.
std::int32_t rerun_lane(const double* from, double* to, row_block& b, std::int32_t l,
                        std::int32_t k, std::int32_t at_least) {
  lane_view lane(b, from, l);
  std::int32_t agreed = 0;
  for (; k < block_rows; ++k) {
    const std::int32_t row = b.first_row + k;
    const std::uint64_t lane_chain = lane.of(k);
    const std::uint64_t chain =
        fast_rounding::redo_word<true>(to[row_lines[row] + l], word_index(l, row), k, lane);
    agreed = chain == lane_chain ? agreed + 1 : 0;
    if (agreed >= 3 && k + 1 >= at_least) return k + 1;
  }
  return block_rows;
}

// Bit k set where lane l's word of row k lies outside its range.
std::uint32_t out_of_range(const double* to, const row_block& b, std::int32_t l,
                           const balances& w) {
  std::uint32_t mask = 0;
  for (std::int32_t k = 0; k < block_rows; ++k) {
    const std::int32_t row = b.first_row + k;
    const double half = w.of(word_index(l, row)).half;
    const double v = to[row_lines[row] + l];
    if (v >= half || v < -half) mask |= std::uint32_t{1} << k;
  }
  return mask;
}

// correct_guessed_carries over lane l of the block from row k: the words in
// `unsettled` and those that a change reaches; returns the change left.
std::int32_t correct_lane(double* to, const row_block& b, std::int32_t l, std::int32_t k,
                          std::uint32_t unsettled, std::int32_t change, const balances& w) {
  const scrambled_words words{to};
  for (; k < block_rows; ++k) {
    if (change == 0) {
      unsettled &= ~std::uint32_t{0} << k;
      if (unsettled == 0) return 0;
      k = __builtin_ctz(unsettled);
    }
    change = fast_balance::take_change(words, word_index(l, b.first_row + k), change, w);
  }
  return change;
}

// The block's lanes put right, one after the other: the first words of the
// residue (which keep their digits and give word 3 no carry), every word
// that may fail the check, and the guessed carries. Returns whether some
// lane's last chains may differ from the lanes' own.
bool repair_block(const double* from, double* to, row_block& b, std::uint64_t rare,
                  const balances& w) {
  std::uint32_t may_fail[lanes] = {};
  if (rare != 0) words_that_may_fail(from, b, may_fail);
  bool changed_chains = false;
  for (std::int32_t l = 0; l < lanes; ++l) {
    const bool residue_start = b.first_row == 0 && l == lane_of(0);
    const bool rare_lane = ((rare >> l) & 1) != 0;
    if (!rare_lane && !residue_start && b.change[l] == 0) continue;
    b.any_unsettled = false;
    std::int32_t plain = 0;
    if (residue_start) plain = rerun_lane(from, to, b, l, 0, 4);
    for (std::uint32_t left = may_fail[l]; left != 0; left &= left - 1) {
      const std::int32_t k = __builtin_ctz(left);
      if (k >= plain) plain = rerun_lane(from, to, b, l, k, 0);
    }
    changed_chains |= plain == block_rows;
    const bool unsettled = rare_lane || b.any_unsettled;
    if (unsettled || b.change[l] != 0) {
      const std::uint32_t marks = unsettled ? out_of_range(to, b, l, w) : 0;
      b.change[l] = correct_lane(to, b, l, residue_start ? 3 : 0, marks, b.change[l], w);
    }
  }
  return changed_chains;
}

bool any_change(const row_block& b) {
  for (std::int32_t change : b.change) {
    if (change != 0) return true;
  }
  return false;
}

// Whether every segment's lane began on the chains the segment below ended on
// (rows -3 to -1 after the last block).
bool lead_ins_agree(const row_block& b) {
  for (std::int32_t s = 1; s < lanes; ++s) {
    for (std::int32_t t = 0; t < 3; ++t) {
      if (b.lead_in[lanes * t + lane_of(s)] != b.chain[lanes * t + lane_of(s - 1)]) return false;
    }
  }
  return true;
}

// The step's passes in the words' own order, from the transform's output.
double in_natural_order(const double* from, double* to, double* natural) {
  fast_permute(from, natural);
  const double err = fast_linear_passes(natural);
  fast_permute(natural, to);
  return err;
}

// All blocks; false where the pass must hand over (a word that makes a chain
// run too far, or a rounded value too large).
bool round_rows(const double* from, double* to, row_block& b, row_lanes& state,
                const balances& w) {
  lead_in(from, b, state);
  for (;;) {
    const std::uint64_t rare = run_rows(from, to, b, state);
    bool changed_chains = false;
    if (rare != 0 || b.first_row == 0 || any_change(b)) {
      changed_chains = repair_block(from, to, b, rare, w);
    }
    if (b.failed || b.maybe_beyond) return false;
    b.carry_over();
    if (b.first_row == n / lanes) return true;
    if (changed_chains) lanes_from_chains(b, state);
  }
}

TARVO_ROUNDING_LANES double lanes_maxerr(const row_lanes& state, double maxerr) {
  for (const __m256d& v : state.maxerr) {
    double lane[4];
    _mm256_storeu_pd(lane, v);
    for (double e : lane) maxerr = e > maxerr ? e : maxerr;
  }
  return maxerr;
}

}  // namespace

double scrambled_linear_passes(const double* from, double* to, double* natural) {
  using namespace fast_rounding;
  if (!all_below(from, safe_limit())) return in_natural_order(from, to, natural);
  const balances w;
  row_block b;
  row_lanes state;
  if (!round_rows(from, to, b, state, w) || !lead_ins_agree(b)) {
    return in_natural_order(from, to, natural);
  }
  // The carry changes left at each segment's end, carried on into the next.
  const scrambled_words words{to};
  const std::int32_t segment = n / lanes;
  std::int32_t through = 0;
  for (std::int32_t s = 1; s < lanes; ++s) {
    through = fast_balance::carry_change_on(words, s * segment, (s + 1) * segment,
                                            b.change[lane_of(s - 1)] + through, w);
  }
  const std::int32_t top = lane_of(lanes - 1);
  const std::uint64_t top_chains[3] = {b.chain[top], b.chain[lanes + top],
                                       b.chain[2 * lanes + top]};
  if (!wrap_around(words, top_chains)) return in_natural_order(from, to, natural);
  const std::uint32_t last = chain_shifts[n - 1];
  const std::int64_t last_guess = guessed_carry(own_digit(top_chains[2], digit_mask(last)), last);
  const std::int32_t top_carry =
      static_cast<std::int32_t>(last_guess) + b.change[top] + through;
  if (!fast_balance::settled_from_guesses(words, top_carry)) {
    // The plain check finds the word out of range and reports it.
    fast_permute(to, natural);
    check_balanced(natural);
  }
  return lanes_maxerr(state, b.maxerr);
}

}  // namespace tarvo
