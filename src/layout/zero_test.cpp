// The verdict's zero test, exact for words of any sign and size: the value
// sum x[j] 2^(e_j) is carried into non-negative digits of each word's width,
// the carry out of the top word re-entering word 0 until it settles. The
// value is then 0 modulo 2^q - 1 exactly when the digits are all 0 or all
// ones (2^q - 1 itself).
#include <cmath>

#include "layout/words.h"

namespace tarvo {

namespace {

struct carry_pass_result {
  std::int64_t carry_out;
  bool all_zero;
  bool all_ones;
};

carry_pass_result carry_pass(const double* x, std::int64_t carry_in) {
  const int short_bits = std::ilogb(low);
  carry_pass_result result{carry_in, true, true};
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const int bits = is_long_word(j, r) ? short_bits + 1 : short_bits;
    const std::int64_t mask = (std::int64_t{1} << bits) - 1;
    const std::int64_t v = static_cast<std::int64_t>(x[j]) + result.carry_out;
    const std::int64_t digit = v & mask;
    result.carry_out = v >> bits;  // arithmetic: floor division by the base
    result.all_zero = result.all_zero && digit == 0;
    result.all_ones = result.all_ones && digit == mask;
    r = (r + b) & nm;
  }
  return result;
}

// Words far beyond any balanced range cannot be carried in 64 bits.
bool carriable(const double* x) {
  for (std::int32_t j = 0; j < n; ++j) {
    if (!(std::fabs(x[j]) < 0x1p52) || x[j] != std::floor(x[j])) return false;
  }
  return true;
}

}  // namespace

int iszero(const double* x) {
  if (!carriable(x)) return 0;
  std::int64_t carry_in = 0;
  for (;;) {
    const carry_pass_result pass = carry_pass(x, carry_in);
    if (pass.carry_out == carry_in) return (pass.all_zero || pass.all_ones) ? 1 : 0;
    carry_in = pass.carry_out;
  }
}

}  // namespace tarvo
