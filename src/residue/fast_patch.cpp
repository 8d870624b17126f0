// Balanced normalisation and the range check without a branch on the word
// size, and with the carry between words off the critical path.
//
// The plain main pass makes every word wait for the carry of the one below.
// But the carry out of a word changes with an incoming carry c of -1, 0 or 1
// only when the word lies next to a boundary of its range: the carry is a
// non-decreasing function of the value, so when x - 1 and x + 1 give the same
// carry, every x + c does. Such words take the carry of x alone, computed
// independently of the word below; only the others, and words whose incoming
// carry is larger, wait for it.
#include <cstdint>

#include "residue/fast_residue.h"
#include "residue/residue.h"

namespace tarvo {

namespace {

struct balance {
  double base, half, multiplier;  // multiplier = 2 / base
};

// The plain carry, floor(v/base + 1/2) at or above +half, 0 in [-half, half)
// and -floor(1/2 - v/base) below, with both roundings computed and one chosen.
inline std::int32_t balanced_carry(double v, const balance& w) {
  const std::int32_t up = static_cast<std::int32_t>(v * w.multiplier + 1.0) >> 1;
  const std::int32_t down = -(static_cast<std::int32_t>(1.0 - v * w.multiplier) >> 1);
  const std::int32_t above = -static_cast<std::int32_t>(v >= w.half);
  const std::int32_t below = -static_cast<std::int32_t>(v < -w.half);
  return (up & above) | (down & below);
}

struct balances {
  balance of_class[2];  // short, long
  balances() {
    const double low_half = low * 0.5, high_half = high * 0.5;
    of_class[0] = {low, low_half, 1.0 / low_half};
    of_class[1] = {high, high_half, 1.0 / high_half};
  }
  const balance& of(std::int32_t j) const { return of_class[long_word[j]]; }
};

// The carry out of word j for an incoming carry `in`, as the plain pass has it.
inline std::int32_t carry_out(double word, std::int32_t in, const balance& w) {
  const std::int32_t alone = balanced_carry(word, w);
  const bool settled = balanced_carry(word - 1.0, w) == balanced_carry(word + 1.0, w);
  if (settled && in >= -1 && in <= 1) return alone;
  return balanced_carry(in + word, w);
}

}  // namespace

void fast_patch(double* x) {
  const balances w;
  // Word 0 takes no incoming carry, as in the plain pass.
  const balance& first = w.of(0);
  std::int32_t carry = balanced_carry(x[0], first);
  x[0] = x[0] - carry * first.base;
  for (std::int32_t j = 1; j < n; ++j) {
    const balance& word = w.of(j);
    const double v = carry + x[j];
    const std::int32_t out = carry_out(x[j], carry, word);
    x[j] = v - out * word.base;
    carry = out;
  }
  // The wrap-around pass, usually one word long, exactly as the plain one.
  for (std::int32_t j = 0; carry != 0;) {
    const balance& word = w.of(j);
    const double v = x[j] + carry;
    carry = balanced_carry(v, word);
    x[j] = v - carry * word.base;
    if (++j == n) j = 0;
  }
}

void fast_check_balanced(const double* x) {
  const balances w;
  bool all_within = true;
  for (std::int32_t j = 0; j < n; ++j) {
    const double limit = w.of(j).half;
    all_within &= (x[j] <= limit) & (x[j] >= -limit);
  }
  // The plain check finds the first failing word and reports it.
  if (!all_within) check_balanced(x);
}

}  // namespace tarvo
