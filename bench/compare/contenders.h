// The steps that the benchmark times, behind one interface so the timing
// loop can interleave them.
//
// The recurrence steps start over from the starting residue every q/4
// steps: for a prime 2^q - 1, about half of all residues reach the fixed
// point 2 within q steps, after which GMP's squaring of a one-limb number
// would be timed instead of a q-bit one. The copy costs well under one step
// per q/4 steps.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <vector>

#include "compare/fftw_round_trip.h"
#include "engine/engine.h"
#include "gmp_step.h"

namespace tarvo_bench {

class contender {
 public:
  virtual ~contender() = default;
  // Untimed set-up before each timed batch, and its undoing after.
  virtual void enter() {}
  virtual void leave() {}
  virtual void run(std::int64_t steps) = 0;
  // False once a timed step has gone wrong; its figure is then refused.
  virtual bool still_sound() const { return true; }
};

// The engines tarvo is timed on: the one it picks, the plain one, and the
// fast one on its 256-bit AVX2 path (which it does not pick where the
// processor has AVX-512).
enum class engine_request { picked, plain, fast_avx2 };

// Tarvo's process-wide tables for q on the engine asked for, and their
// release.
const tarvo::engine& set_up_tarvo(std::int32_t q, engine_request request);
void tear_down_tarvo();

// What ran after set_up_tarvo: "plain", or the fast engine's path ("avx2",
// "avx512").
const char* engine_name(const tarvo::engine& e);

// Steps after which a recurrence contender starts over.
std::int64_t restart_period(std::int32_t q);

// A squaring step plus the subtraction of 2, on the engine asked for and on
// the residue held as the command holds it between steps. Its tables are
// process-wide, so each batch builds them anew (untimed), takes up the
// residue and runs one untimed step to bring them into cache.
class tarvo_contender : public contender {
 public:
  tarvo_contender(std::int32_t q, engine_request request, std::vector<double> start_words);
  void enter() override;
  void leave() override;
  void run(std::int64_t steps) override;
  bool still_sound() const override { return worst_error_ < 0.5; }

 private:
  std::int32_t q_;
  engine_request request_;
  std::vector<double> start_, x_;
  const tarvo::engine* engine_ = nullptr;
  std::int64_t until_restart_;
  double worst_error_ = 0.0;
};

class gmp_contender : public contender {
 public:
  gmp_contender(std::int32_t q, const mpz_class& start);
  void run(std::int64_t steps) override;

 private:
  mpz_class start_;
  gmp_residue s_;
  std::int64_t period_, until_restart_;
};

// The FFTW round trip, always from the same input.
class fftw_contender : public contender {
 public:
  explicit fftw_contender(fftw_round_trip& fftw) : fftw_(fftw) {}
  void run(std::int64_t steps) override;

 private:
  fftw_round_trip& fftw_;
};

}  // namespace tarvo_bench
