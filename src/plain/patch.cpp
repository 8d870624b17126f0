// Balanced normalisation: one carry pass up the words, and a wrap-around
// pass from word 0 while a carry is left over.
#include "base/checks.h"
#include "plain/residue.h"

namespace tarvo {

namespace {

struct balance {
  double base, half, multiplier;  // multiplier = 2 / base
};

// floor(v/base + 1/2) above the range, -floor(1/2 - v/base) below it, from
// one product, one truncation and one shift; a tie at +half goes to -half.
inline std::int32_t balanced_carry(double v, const balance& w) {
  if (v >= w.half) return static_cast<std::int32_t>(v * w.multiplier + 1.0) >> 1;
  if (v >= -w.half) return 0;
  return -(static_cast<std::int32_t>(1.0 - v * w.multiplier) >> 1);
}

struct balances {
  balance short_word, long_word;
  const balance& of(std::int32_t j, std::int32_t r) const {
    return is_long_word(j, r) ? long_word : short_word;
  }
};

balances current_balances() {
  const double low_half = low * 0.5, high_half = high * 0.5;
  return {{low, low_half, 1.0 / low_half}, {high, high_half, 1.0 / high_half}};
}

// Stores the balanced digit of v in x[j]; returns the carry out.
inline std::int32_t settle(double* x, std::int32_t j, double v, const balance& w) {
  const std::int32_t out = balanced_carry(v, w);
  x[j] = v - out * w.base;
  return out;
}

}  // namespace

void patch(double* x) {
  const balances w = current_balances();
  // Word 0 takes no incoming carry (adding one would turn -0.0 into +0.0).
  std::int32_t carry = settle(x, 0, x[0], w.of(0, 0));
  std::int32_t r = b & nm;
  for (std::int32_t j = 1; j < n; ++j) {
    carry = settle(x, j, carry + x[j], w.of(j, r));
    r = (r + b) & nm;
  }
  for (std::int32_t j = 0, wrap_r = 0; carry != 0;) {
    carry = settle(x, j, x[j] + carry, w.of(j, wrap_r));
    if (++j == n) {
      j = 0;
      wrap_r = 0;
    } else {
      wrap_r = (wrap_r + b) & nm;
    }
  }
}

void check_balanced(const double* x) {
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double* ptrx = x + j;
    const double limit = word_base(j, r) * 0.5;
    TARVO_ASSERT((*ptrx <= limit) && (*ptrx >= -limit), "(*ptrx<=limit)&&(*ptrx>=-limit)");
    r = (r + b) & nm;
  }
}

}  // namespace tarvo
