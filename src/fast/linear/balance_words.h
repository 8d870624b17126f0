// The carries of the balanced normalisation, word by word, on words held in
// any order: the plain steps that the fast balancing (patch.cpp) and the
// held pass (../held/scrambled_pass.cpp) both take where their guesses do
// not hold. Words is a pointer to the words in their own order, or anything
// else that gives word j by x[j].
#pragma once

#include <cstdint>

#include "fast/word_tables.h"

namespace tarvo {
namespace fast_balance {

struct balance {
  double base, half, multiplier;  // multiplier = 2 / base
};

// The plain carry, floor(v/base + 1/2) at or above +half, 0 in [-half, half)
// and -floor(1/2 - v/base) below (NaN included, as in the plain choice), with
// both roundings computed and one chosen.
inline std::int32_t balanced_carry(double v, const balance& w) {
  const double scaled = v * w.multiplier;
  const std::int32_t up = static_cast<std::int32_t>(scaled + 1.0) >> 1;
  const std::int32_t down = -(static_cast<std::int32_t>(1.0 - scaled) >> 1);
  const std::int32_t above = -static_cast<std::int32_t>(v >= w.half);
  const std::int32_t below = -static_cast<std::int32_t>(!(v >= -w.half));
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

// The plain step for word j: the incoming carry added, the outgoing one taken.
template <class Words>
inline std::int32_t settle(Words x, std::int32_t j, std::int32_t carry, const balances& w) {
  const balance& word = w.of(j);
  const double v = carry + x[j];
  const std::int32_t out = balanced_carry(v, word);
  x[j] = v - out * word.base;
  return out;
}

// Word j, balanced on its guessed incoming carry, when the true one is
// `change` more: its outgoing carry moves by the carry of what is left, -1, 0
// or 1, since it is within three of its range. Returns that move.
template <class Words>
inline std::int32_t take_change(Words x, std::int32_t j, std::int32_t change, const balances& w) {
  const balance& word = w.of(j);
  const double v = x[j] + change;
  change = static_cast<std::int32_t>(v >= word.half) - static_cast<std::int32_t>(v < -word.half);
  x[j] = v - change * word.base;
  return change;
}

// Words from j on while a change is left, up to `end`; returns the change
// left for the word there.
template <class Words>
std::int32_t carry_change_on(Words x, std::int32_t j, std::int32_t end, std::int32_t change,
                             const balances& w) {
  for (; change != 0 && j < end; ++j) change = take_change(x, j, change, w);
  return change;
}

// The plain wrap-around pass, usually one word long: the carry out of word
// n - 1 goes into word 0 and on while one is left. Returns how many words
// from word 0 it may have changed.
template <class Words>
std::int32_t wrap_carry_around(Words x, std::int32_t carry, const balances& w) {
  std::int32_t reached = 0;
  for (std::int32_t j = 0; carry != 0;) {
    carry = settle(x, j, carry, w);
    if (++j == n) j = 0;
    reached = j == 0 ? n : (j > reached ? j : reached);
  }
  return reached;
}

// The end of a balancing merged into the rounding, whose lanes balanced every
// word from 3 on against a guessed incoming carry, all corrections made but
// the carry out of word n - 1 (`top_carry`): words 0 to 2 hold their digits
// and the wrap-around ones, so they take the plain steps, word 0 with no
// carry in; word 3 was balanced on an incoming carry of 0, so the carry out
// of word 2 is a change for it; then the wrap-around pass. Returns whether
// every word is within its range: the words from 3 on that the wrap-around
// pass left alone are, by how they were settled, so only the others are
// looked at.
template <class Words>
bool settled_from_guesses(Words x, std::int32_t top_carry) {
  const balances w;
  const balance& first = w.of(0);
  std::int32_t carry = balanced_carry(x[0], first);
  x[0] = x[0] - carry * first.base;
  carry = settle(x, 1, carry, w);
  carry = settle(x, 2, carry, w);
  top_carry += carry_change_on(x, 3, n, carry, w);
  const std::int32_t wrapped = wrap_carry_around(x, top_carry, w);
  const std::int32_t unchecked = wrapped > 3 ? wrapped : 3;
  bool within = true;
  for (std::int32_t j = 0; j < unchecked; ++j) {
    const double limit = w.of(j).half;
    const double v = x[j];
    within &= (v <= limit) & (v >= -limit);
  }
  return within;
}

}  // namespace fast_balance
}  // namespace tarvo
