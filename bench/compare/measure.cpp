/*
 * Builds the row for one q in two phases. First the steps are checked from one starting residue,
 * with tarvo set up and torn down once per engine request. Then those that passed are timed
 * together. The notes link the phases: a step with a note is not timed, and its figure keeps the
 * NaN that the row began with.
 */
#include "compare/measure.h"

#include <limits>

#include "compare/agreement.h"
#include "compare/balanced_words.h"
#include "compare/contenders.h"
#include "compare/interleaved_timing.h"
#include "layout/sizing.h"

namespace tarvo_bench {

namespace {

constexpr double refused = std::numeric_limits<double>::quiet_NaN();

// A note that is already there stands: it gives the earlier reason, and its figure is NaN already.
void refuse_if_unsound(const contender& c, double* seconds, std::string* note) {
  if (!note->empty() || c.still_sound()) return;
  *note = "a timed step rounded with error 0.5 or more";
  *seconds = refused;
}

}  // namespace

exponent_row measure_exponent(std::int32_t q, double min_seconds, int check_steps) {
  exponent_row row;
  row.q = q;
  row.n = tarvo::transform_length(q);
  row.bits_per_word = static_cast<double>(q) / static_cast<double>(row.n);

  const mpz_class start = random_residue(q);
  const mpz_class expected = exact_after(q, start, check_steps);
  row.gmp_note = check_gmp_steps(q, start, expected, check_steps);
  fftw_round_trip fftw(row.n);  // planned before anything is timed

  tarvo_check chosen = check_tarvo_steps(q, engine_request::picked, start, expected, check_steps);
  row.engine = chosen.engine;
  row.tarvo_note = chosen.failure;
  // This needs the tables of the picked engine, so it comes before the tear-down. It depends on
  // the words alone: FFTW can still be judged when tarvo's steps failed.
  row.fftw_note = chosen.start_words.empty() ? "no words to load" : check_fftw_against_squareg(chosen.start_words, fftw);
  tear_down_tarvo();
  tarvo_check avx2 = check_tarvo_steps(q, engine_request::fast_avx2, start, expected, check_steps);
  // Equal names mean that both requests ran the same path, so a second figure would only repeat
  // the first. Its note is then left out too, which keeps complete() from counting it.
  const bool avx2_differs = avx2.engine != row.engine;
  if (avx2_differs) row.avx2_note = avx2.failure;
  tear_down_tarvo();
  tarvo_check plain = check_tarvo_steps(q, engine_request::plain, start, expected, check_steps);
  row.plain_note = plain.failure;
  tear_down_tarvo();

  tarvo_contender tarvo_step(q, engine_request::picked, chosen.start_words);
  tarvo_contender avx2_step(q, engine_request::fast_avx2, avx2.start_words);
  tarvo_contender plain_step(q, engine_request::plain, plain.start_words);
  gmp_contender gmp_step(q, start);
  fftw_contender fftw_step(fftw);
  // A step already shown wrong is not timed at all; its figure stays refused.
  struct timed_figure {
    contender* step;
    double* seconds;
  };
  // Step and destination travel as a pair, so each median finds its field whichever steps are left
  // out: with GMP refused, index 0 is tarvo's. The pointers reach into row and the local
  // contenders, which outlive the list.
  std::vector<timed_figure> figures;
  if (row.gmp_note.empty()) figures.push_back({&gmp_step, &row.gmp_seconds});
  if (row.tarvo_note.empty()) figures.push_back({&tarvo_step, &row.tarvo_seconds});
  if (avx2_differs && row.avx2_note.empty()) figures.push_back({&avx2_step, &row.avx2_seconds});
  if (row.plain_note.empty()) figures.push_back({&plain_step, &row.plain_seconds});
  if (row.fftw_note.empty()) figures.push_back({&fftw_step, &row.fftw_seconds});
  std::vector<contender*> timed;
  for (const timed_figure& f : figures) timed.push_back(f.step);
  // With no step left to time, this returns an empty vector and the loop below does nothing.
  const std::vector<double> medians = median_step_seconds(timed, timing_plan{min_seconds});
  for (std::size_t i = 0; i < figures.size(); ++i) *figures[i].seconds = medians[i];

  // The tarvo contenders record their worst rounding error during the batches, so it can be judged
  // only now. GMP and FFTW keep the base class's answer and need no such test.
  refuse_if_unsound(tarvo_step, &row.tarvo_seconds, &row.tarvo_note);
  if (avx2_differs) refuse_if_unsound(avx2_step, &row.avx2_seconds, &row.avx2_note);
  refuse_if_unsound(plain_step, &row.plain_seconds, &row.plain_note);
  return row;
}

}  // namespace tarvo_bench
