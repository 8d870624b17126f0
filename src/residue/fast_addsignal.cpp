// Rounding and carry distribution in one pass whose only serial dependency is
// integer arithmetic.
//
// The plain pass rounds word i only after the digit chains of the words below
// have been added into it, in floating point, one digit at a time; that makes
// every word wait for the floating-point rounding of the one before. Here the
// chains run on integers, and word i is rounded on its gathered value y
// alone. Let P be the signed sum of the digits that the plain pass adds into
// it, A the sum of their magnitudes, 2^E <= |y| < 2^(E+1) and |y| < 2^52. If
// A = 0 or A < 2^(E+1) - |y| (the check), then
//   1. every partial sum is a multiple of y's last place below 2^(E+1) in
//      magnitude, which a double holds: the plain pass sees v = y + P
//      exactly, in whatever order its digits came;
//   2. |P| <= A < 2^(E+1) - |y| <= |y|, so v has the sign of y and
//      |v| = |y| + k for an integer k;
//   3. so the plain rounding gives floor(|v| + 1/2) = floor(|y| + 1/2) + k
//      with the sign of y, that is round(y) + P, and the error
//      floor(|v| + 1/2) - |v| equals floor(|y| + 1/2) - |y|; both are exact
//      in doubles below 2^52, so it is the same double.
// The chain window is four words, more than any value below 2^52 needs with
// digits of 16 bits or more. A word that fails the check (a value near zero
// or at the top of its binade under a carry, one of 2^52 or more, one that is
// not finite) or a longer chain stops the pass: the gathered words are put
// back and the plain pass runs instead, so the result is the plain one in
// every case. In a run that happens in the first steps, while most words are
// still near zero, and always in transforms too short for the window.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "residue/fast_residue.h"
#include "residue/residue.h"

namespace tarvo {

namespace {

constexpr double rounding_limit = 4503599627370496.0;  // 2^52
// A chain covers its own word and the next three; with fewer than eight words
// a chain could reach a word twice, so short transforms take the plain pass.
constexpr std::int32_t shortest_fast_length = 8;
// Words per check of the failure flag, so a failing step stops early.
constexpr std::int32_t block_words = 256;

inline std::uint64_t bits_of(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

inline double double_of(std::uint64_t u) {
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// 2^(E+1) - a for 2^E <= a < 2^(E+1), exact by Sterbenz; not positive for a
// zero or subnormal a, which thus admits no digit.
inline double headroom(double a) {
  const double binade = double_of(bits_of(a) & 0x7ff0000000000000ull);
  return (binade + binade) - a;
}

// 0 for a non-negative value (-0.0 included, as the plain pass treats it),
// all ones for a negative one.
inline std::int64_t sign_mask(double v) { return -static_cast<std::int64_t>(v < 0.0); }

inline std::int64_t with_sign(std::int64_t magnitude, std::int64_t mask) {
  return (magnitude ^ mask) - mask;
}

// floor(a + 0.5) as the plain pass computes it, for 0 <= a < 2^52, where the
// truncating conversion is the floor.
inline std::int64_t rounded_magnitude(double a) { return static_cast<std::int64_t>(a + 0.5); }

inline std::uint64_t digit_mask(std::int32_t bits) { return (std::uint64_t{1} << bits) - 1; }

// The digits that the chains of the words already rounded still owe to the
// next three words: signed sums, and sums of magnitudes for check 1.
struct pending_digits {
  std::int64_t sum[3] = {0, 0, 0};
  std::int64_t size[3] = {0, 0, 0};
};

class speculative_pass {
 public:
  explicit speculative_pass(double* x) : x_(x), short_bits_(std::ilogb(low)) {
    for (std::int32_t k = 0; k < 4; ++k) bits_[k] = word_bits(k);
  }

  // Words [begin, end); false as soon as a check has failed.
  bool run(std::int32_t begin, std::int32_t end) {
    for (std::int32_t i = begin; i < end; ++i) round_word(i);
    return failed_ == 0;
  }

  double error() const { return maxerr_; }

  // Digits of the last three chains that run past word n - 1; the words they
  // reach hold small integers, so their sum adds exactly, in any order.
  void wrap_around() {
    for (std::int32_t k = 0; k < 3; ++k) x_[k] += static_cast<double>(owed_.sum[k]);
  }

 private:
  std::int32_t word_bits(std::int32_t j) const { return short_bits_ + long_word[j & nm]; }

  void round_word(std::int32_t i) {
    const double y = x_[i];
    unrounded_copy[i] = y;

    double ay = std::fabs(y);
    const bool in_range = ay < rounding_limit;  // false for NaN and infinities
    ay = in_range ? ay : 0.0;
    const std::int64_t r = rounded_magnitude(ay);
    const double e = static_cast<double>(r) - ay;
    maxerr_ = e > maxerr_ ? e : maxerr_;

    const std::int64_t owed_size = owed_.size[0];
    const bool exact = (owed_size == 0) | (static_cast<double>(owed_size) < headroom(ay));
    failed_ |= static_cast<std::uint64_t>(!in_range) | static_cast<std::uint64_t>(!exact);
    distribute(i, with_sign(r, sign_mask(y)) + owed_.sum[0]);
  }

  // The chain of z: digit k of |z| in the mixed base goes to word i + k with
  // the sign of z.
  void distribute(std::int32_t i, std::int64_t z) {
    const std::int64_t mask = z >> 63;
    std::uint64_t m = static_cast<std::uint64_t>(with_sign(z, mask));
    std::int64_t digit[4];
    for (std::int32_t k = 0; k < 4; ++k) {
      digit[k] = static_cast<std::int64_t>(m & digit_mask(bits_[k]));
      m >>= bits_[k];
    }
    failed_ |= static_cast<std::uint64_t>(m != 0);
    x_[i] = static_cast<double>(with_sign(digit[0], mask));
    owed_.sum[0] = owed_.sum[1] + with_sign(digit[1], mask);
    owed_.sum[1] = owed_.sum[2] + with_sign(digit[2], mask);
    owed_.sum[2] = with_sign(digit[3], mask);
    owed_.size[0] = owed_.size[1] + digit[1];
    owed_.size[1] = owed_.size[2] + digit[2];
    owed_.size[2] = digit[3];
    bits_[0] = bits_[1];
    bits_[1] = bits_[2];
    bits_[2] = bits_[3];
    bits_[3] = word_bits(i + 4);
  }

  double* x_;
  const std::int32_t short_bits_;
  std::int32_t bits_[4];  // widths of words i .. i + 3
  pending_digits owed_;
  std::uint64_t failed_ = 0;
  double maxerr_ = 0.0;
};

}  // namespace

bool rounded_ahead(double* x, double* err) {
  if (n < shortest_fast_length) return false;
  speculative_pass pass(x);
  for (std::int32_t begin = 0; begin < n; begin += block_words) {
    const std::int32_t end = begin + block_words < n ? begin + block_words : n;
    if (!pass.run(begin, end)) {
      std::memcpy(x, unrounded_copy, static_cast<std::size_t>(end) * sizeof(double));
      return false;
    }
  }
  pass.wrap_around();
  *err = pass.error();
  return true;
}

double fast_addsignal(double* x) {
  double err;
  return rounded_ahead(x, &err) ? err : addsignal(x);
}

}  // namespace tarvo
