// A shifted residue s 2^K: the term of a power of two in the words, and
// steps that subtract the 2 where the shift puts it, on every engine, against
// exact arithmetic and against the plain engine bit for bit.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/engine.h"
#include "layout/setup.h"
#include "layout/words.h"
#include "support/exact.h"
#include "support/runs.h"

namespace {

mpz_class mersenne(std::int32_t q) { return (mpz_class(1) << q) - 1; }

// x 2^k modulo 2^q - 1, x in [0, 2^q - 1).
mpz_class times_power_of_two(const mpz_class& x, std::int64_t k, std::int32_t q) {
  mpz_class v = x << static_cast<mp_bitcnt_t>(k % q);
  return v % mersenne(q);
}

TEST(PowerOfTwoTerm, IsTheWordWhereTheBitFallsAndTheRestOfThePower) {
  // b = 0 (a multiple of n), b != 0, the smallest lengths among them.
  for (std::int32_t q : {3, 5, 7, 63, 64, 127, 521, 4096, 4423, 86243, 1257787}) {
    tarvo::set_up_layout(q);
    const std::vector<std::int64_t> e = tarvo_test::word_positions(q);
    for (std::int32_t j = 0; j < tarvo::n; ++j) ASSERT_EQ(tarvo::word_position(j, q), e[j]) << q;
    // Every bit of the shorter ones; of the longer, the bits about every
    // word's ends and some between.
    std::vector<std::int32_t> bits;
    for (std::int32_t bit = 0; bit < q; ++bit) {
      const bool near_an_end = tarvo::n <= 256 || bit % 997 == 0 ||
                               tarvo::power_of_two_term(bit, q).value <= 2.0 ||
                               bit + 1 == q;
      if (near_an_end && (tarvo::n <= 256 || bits.size() < 2000)) bits.push_back(bit);
    }
    for (std::int32_t bit : bits) {
      const tarvo::word_term t = tarvo::power_of_two_term(bit, q);
      std::vector<double> x(tarvo::n, 0.0);
      x[t.word] = t.value;
      ASSERT_EQ(tarvo_test::residue_value(x.data(), q), mpz_class(1) << bit)
          << "q = " << q << " bit " << bit;
      // Inside one word's digits, so the balanced words stay near range.
      const std::int64_t top = t.word + 1 < tarvo::n ? e[t.word + 1] : q;
      ASSERT_LT(bit, top) << "q = " << q << " bit " << bit;
    }
    tarvo::release_layout();
  }
}

TEST(ShiftAfter, DoublesTheShiftPerSquaringModuloQ) {
  for (std::int32_t q : {3, 31, 4423, 2147483647}) {
    std::int64_t k = q - 1;
    for (std::int64_t steps = 0; steps < 200; ++steps) {
      ASSERT_EQ(tarvo::shift_after(q - 1, steps, q), k) << q << " " << steps;
      k = 2 * k % q;
    }
  }
  // A long run: 3 2^100000007 modulo 1000003.
  mpz_class power, two = 2, exponent = 100000007, modulus = 1000003;
  mpz_powm(power.get_mpz_t(), two.get_mpz_t(), exponent.get_mpz_t(), modulus.get_mpz_t());
  EXPECT_EQ(tarvo::shift_after(3, 100000007, 1000003), mpz_class(3 * power % modulus).get_si());
}

// On the engine this processor runs and on the plain one: from 4 2^K, each
// step's words hold s_k 2^(K 2^k), s_k the Lucas-Lehmer term.
TEST(ShiftedSteps, HoldTheShiftedLucasLehmerTerm) {
  constexpr int steps = 12;
  std::mt19937 random(20270102);
  for (const bool plain : {false, true}) {
    tarvo::force_plain_engine(plain);
    for (std::int32_t q : {5, 7, 61, 89, 127, 521, 607, 1279, 4253, 4423, 11213, 44497}) {
      const tarvo::engine& e = tarvo::set_up_run(q);
      for (std::int32_t start : {1, q - 1, std::uniform_int_distribution<std::int32_t>(2, q - 2)(random)}) {
        std::vector<double> x(tarvo::n, 0.0), now(tarvo::n);
        const tarvo::word_term four = tarvo::power_of_two_term((start + 2) % q, q);
        x[four.word] = four.value;
        e.hold(x.data());
        mpz_class s = 4;
        const mpz_class m = mersenne(q);
        std::int32_t shift = start;
        for (int k = 1; k <= steps && k <= q - 2; ++k) {
          shift = static_cast<std::int32_t>(2 * static_cast<std::int64_t>(shift) % q);
          const double err = e.square_and_subtract(tarvo::power_of_two_term((shift + 1) % q, q));
          ASSERT_LT(err, 0.5) << e.name << " q = " << q << " step " << k;
          e.read(now.data());
          s = s * s - 2;
          s %= m;
          if (s < 0) s += m;
          ASSERT_EQ(tarvo_test::residue_value(now.data(), q), times_power_of_two(s, shift, q))
              << e.name << " q = " << q << " shift " << start << " step " << k;
        }
        e.release();
      }
      tarvo::tear_down_run();
    }
  }
  tarvo::force_plain_engine(false);
}

}  // namespace
