#include "compare/balanced_words.h"

#include "plain/residue.h"
#include "support/exact.h"

namespace tarvo_bench {

namespace {

constexpr unsigned long fixed_seed = 20261221;

// v as 64-bit limbs, least significant first, with one spare limb so a bit
// field can always read two.
std::vector<std::uint64_t> limbs_of(const mpz_class& v, std::int32_t q) {
  std::vector<std::uint64_t> limbs(static_cast<std::size_t>(q) / 64 + 2, 0);
  mpz_export(limbs.data(), nullptr, -1, sizeof(std::uint64_t), 0, 0, v.get_mpz_t());
  return limbs;
}

// Bits [start, start + width) of the limbs, width at most 63.
std::int64_t bit_field(const std::vector<std::uint64_t>& limbs, std::int64_t start, std::int64_t width) {
  const std::size_t limb = static_cast<std::size_t>(start / 64);
  const unsigned shift = static_cast<unsigned>(start % 64);
  std::uint64_t bits = limbs[limb] >> shift;
  if (shift != 0) bits |= limbs[limb + 1] << (64 - shift);
  return static_cast<std::int64_t>(bits & ((std::uint64_t{1} << width) - 1));
}

// Unsigned digits in [0, base) to digits in [-base/2, base/2): a digit of
// half its base or more lends one to the next word, and the top word's
// carry re-enters at word 0 since 2^q = 1 modulo 2^q - 1. Word 0 was below
// half its base, so the carry leaves it at most at half.
void balance(std::vector<double>& x, const std::vector<double>& bases) {
  double carry = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double digit = x[j] + carry;
    carry = digit >= bases[j] * 0.5 ? 1.0 : 0.0;
    x[j] = digit - carry * bases[j];
  }
  x[0] += carry;
}

}  // namespace

mpz_class random_residue(std::int32_t q) {
  gmp_randclass generator(gmp_randinit_mt);
  generator.seed(fixed_seed + static_cast<unsigned long>(q));
  mpz_class modulus = 1;
  modulus <<= q;
  modulus -= 1;
  mpz_class v = generator.get_z_bits(static_cast<mp_bitcnt_t>(q));
  return v % modulus;
}

std::vector<double> balanced_words_of(const mpz_class& v, std::int32_t q) {
  std::vector<std::int64_t> e = tarvo_test::word_positions(q);
  e.push_back(q);
  const std::vector<std::uint64_t> limbs = limbs_of(v, q);
  std::vector<double> x(static_cast<std::size_t>(tarvo::n));
  std::vector<double> bases(x.size());
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const std::int64_t width = e[j + 1] - e[j];
    bases[j] = tarvo::word_base(j, r);
    if (width <= 0 || width > 62 || bases[j] != static_cast<double>(std::int64_t{1} << width)) return {};
    x[j] = static_cast<double>(bit_field(limbs, e[j], width));
    r = (r + tarvo::b) & tarvo::nm;
  }
  balance(x, bases);
  return x;
}

}  // namespace tarvo_bench
