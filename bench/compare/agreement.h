// Before any figure is printed, each timed step must be shown to compute the
// recurrence: tarvo's and the GMP step's residues against plain modular
// arithmetic, FFTW against tarvo's convolution.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/contenders.h"
#include "compare/fftw_round_trip.h"
#include "engine/engine.h"

namespace tarvo_bench {

// v after `steps` steps of s <- (s^2 - 2) mod 2^q - 1 by plain division:
// the reference that every timed step is compared with.
mpz_class exact_after(std::int32_t q, const mpz_class& v, int steps);

// The shift-and-add GMP step against that reference. Returns the failure,
// empty if none.
std::string check_gmp_steps(std::int32_t q, const mpz_class& v, const mpz_class& expected, int steps);

struct tarvo_check {
  std::string failure;              // empty when tarvo agreed
  std::string engine;               // what the set-up ran (engine_name)
  std::vector<double> start_words;  // v in tarvo's word form
};

// Sets tarvo up for q on the engine asked for, puts v into words, runs
// `steps` steps and compares the residue with `expected`. Leaves tarvo set
// up so the caller can go on using the tables; tear_down_tarvo undoes it.
tarvo_check check_tarvo_steps(std::int32_t q, engine_request request, const mpz_class& v,
                              const mpz_class& expected, int steps);

// With tarvo set up: loads the weighted words into fftw and checks that its
// round trip, scaled by 1/n and unweighted, rounds to the same integers as
// tarvo's squareg on the same words. Returns the failure, empty if none.
std::string check_fftw_against_squareg(const std::vector<double>& words, fftw_round_trip& fftw);

}  // namespace tarvo_bench
