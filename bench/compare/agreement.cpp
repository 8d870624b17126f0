/*
 * Runs each contender's arithmetic and compares it with an answer reached another way: division in
 * GMP for the recurrence steps, tarvo's own squaring for FFTW. Failures travel as strings, with no
 * text for agreement. check_tarvo_steps has to come before check_fftw_against_squareg, because it
 * fills the process-wide tables that the latter reads and leaves them standing.
 */
#include "compare/agreement.h"

#include <cmath>
#include <cstdio>

#include "compare/balanced_words.h"
#include "compare/contenders.h"
#include "gmp_step.h"
#include "layout/words.h"
#include "plain/transform.h"
#include "support/exact.h"

namespace tarvo_bench {

namespace {

// x is a copy, so the caller's starting words survive the steps. The residue is read from it only
// after release. An error of 0.5 or more could mean a word went to the wrong integer, so the loop
// stops there and nothing is compared.
std::string run_and_compare(const tarvo::engine& e, std::int32_t q, std::vector<double> x,
                            const mpz_class& expected, int steps) {
  e.hold(x.data());
  bool sound = true;
  for (int i = 0; i < steps && sound; ++i) {
    sound = e.step() < 0.5;
  }
  e.release();
  if (!sound) return "a step rounded with error 0.5 or more";
  if (tarvo_test::residue_value(x.data(), q) != expected) return "the residue differs from plain modular arithmetic";
  return "";
}

// Tarvo's convolution outputs, unweighted, in natural order.
std::vector<double> tarvo_convolution(const std::vector<double>& words) {
  const std::int32_t n = tarvo::n;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = tarvo::permute[i];
    // The weighted words go in through permute and come out through it again below. This
    // overwrites the shared tarvo::scrambled.
    tarvo::scrambled[i] = words[k] * tarvo::two_to_phi[k];
  }
  tarvo::squareg(tarvo::scrambled);
  std::vector<double> out(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) out[i] = tarvo::scrambled[tarvo::permute[i]] * tarvo::two_to_minusphi[i];
  return out;
}

}  // namespace

mpz_class exact_after(std::int32_t q, const mpz_class& v, int steps) {
  mpz_class modulus = 1;
  modulus <<= q;
  modulus -= 1;
  mpz_class s = v;
  for (int i = 0; i < steps; ++i) {
    s = (s * s - 2) % modulus;
    // GMP's remainder takes the sign of the dividend: with q = 3, s = 0 gives -2, which becomes 5.
    if (s < 0) s += modulus;
  }
  return s;
}

std::string check_gmp_steps(std::int32_t q, const mpz_class& v, const mpz_class& expected, int steps) {
  gmp_residue s(q);
  s.assign(v.get_mpz_t());
  for (int i = 0; i < steps; ++i) s.step();
  return mpz_class(s.value()) == expected ? "" : "the residue differs from plain modular arithmetic";
}

tarvo_check check_tarvo_steps(std::int32_t q, engine_request request, const mpz_class& v,
                              const mpz_class& expected, int steps) {
  const tarvo::engine& e = set_up_tarvo(q, request);
  tarvo_check check{"", engine_name(e), balanced_words_of(v, q)};
  // The order matters: the word vector must be known to hold words before residue_value reads it,
  // and the steps mean something only from the right start.
  if (request == engine_request::plain && e.kind != tarvo::engine_kind::plain) {
    check.failure = std::string("asked for the plain engine, got ") + check.engine;
  } else if (check.start_words.empty()) {
    check.failure = "the word widths disagree with the layout";
  } else if (tarvo_test::residue_value(check.start_words.data(), q) != v) {
    check.failure = "the starting words do not stand for the starting residue";
  } else {
    check.failure = run_and_compare(e, q, check.start_words, expected, steps);
  }
  return check;
}

std::string check_fftw_against_squareg(const std::vector<double>& words, fftw_round_trip& fftw) {
  const std::int32_t n = tarvo::n;
  double* in = fftw.input();
  for (std::int32_t k = 0; k < n; ++k) in[k] = words[k] * tarvo::two_to_phi[k];
  fftw.run();
  const std::vector<double> expected = tarvo_convolution(words);
  const double scale = 1.0 / static_cast<double>(n);
  for (std::int32_t k = 0; k < n; ++k) {
    const double got = fftw.output()[k] * scale * tarvo::two_to_minusphi[k];
    // Both sides carry floating-point noise, so the integers are compared: 41.9998 and 42.0001
    // agree.
    if (std::nearbyint(got) != std::nearbyint(expected[k])) {
      char where[96];
      std::snprintf(where, sizeof where, "FFTW's convolution differs from tarvo's at output %d", static_cast<int>(k));
      return where;
    }
  }
  return "";
}

}  // namespace tarvo_bench
