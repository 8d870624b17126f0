// Rounding of the convolution outputs and their distribution into the
// variable base, wrapping from word n - 1 to word 0.
#include <cmath>
#include <limits>

#include "plain/residue.h"

namespace tarvo {

namespace {

inline std::int32_t advance(std::int32_t r) {
  r += b;
  return r >= n ? r - n : r;
}

// Spreads the magnitude R over words i, i + 1, ... with the given sign. The
// test follows the write, so at least one digit is written.
void distribute(double* x, std::int32_t i, std::int32_t r, double R, bool negative) {
  std::int32_t j = i;
  do {
    if (j == n) j = 0;
    if (j == 0) r = 0;
    const bool long_word = is_long_word(j, r);
    const double base = long_word ? high : low;
    const double inverse = long_word ? highinv : lowinv;
    const double carry = std::floor(R * inverse);
    const double digit = R - carry * base;
    if (negative) {
      x[j] -= digit;
    } else {
      x[j] += digit;
    }
    r = advance(r);
    ++j;
    R = carry;
  } while (R != 0.0);
}

}  // namespace

double addsignal(double* x) {
  double maxerr = 0.0;
  std::int32_t ri = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double v = x[i];
    x[i] = 0.0;
    if (!std::isfinite(v)) {
      // No digit chain ends on such a value; report it as a failed step.
      maxerr = std::numeric_limits<double>::infinity();
    } else if (v >= 0.0) {
      const double R = std::floor(v + 0.5);
      if (R - v > maxerr) maxerr = R - v;
      distribute(x, i, ri, R, false);
    } else {
      const double R = std::floor(0.5 - v);
      if (R + v > maxerr) maxerr = R + v;
      distribute(x, i, ri, R, true);
    }
    ri = advance(ri);
  }
  return maxerr;
}

}  // namespace tarvo
