/*
 * Sets up, runs and restarts the steps being timed. Tarvo's engine choice, vector path and tables
 * are process-wide, so set_up_tarvo is paired with tear_down_tarvo, and a tarvo_contender may run
 * only between enter and leave. The countdown to a restart carries over from batch to batch.
 */
#include "compare/contenders.h"

#include <algorithm>
#include <utility>

#include "engine/engine.h"
#include "fast/fast_engine.h"
#include "fast/plan.h"

namespace tarvo_bench {

const tarvo::engine& set_up_tarvo(std::int32_t q, engine_request request) {
  tarvo::force_plain_engine(request == engine_request::plain);
  // Where AVX2 cannot run, nothing is forced and tarvo's own choice stands; engine_name tells
  // which path it was.
  if (request == engine_request::fast_avx2 && tarvo::fast::path_runs(tarvo::fast::vector_path::avx2)) {
    tarvo::fast::force_vector_path(tarvo::fast::vector_path::avx2);
  }
  return tarvo::set_up_run(q);
}

void tear_down_tarvo() {
  tarvo::tear_down_run();
  tarvo::force_plain_engine(false);
  tarvo::fast::force_default_path();
}

const char* engine_name(const tarvo::engine& e) {
  if (e.kind == tarvo::engine_kind::plain) return "plain";
  return tarvo::fast::path_name(tarvo::fast::plan.path);
}

// q = 1279 gives 319 steps; q = 3 would give 0 and gets 1.
std::int64_t restart_period(std::int32_t q) { return q / 4 > 1 ? q / 4 : 1; }

tarvo_contender::tarvo_contender(std::int32_t q, engine_request request,
                                 std::vector<double> start_words)
    : q_(q), request_(request), start_(std::move(start_words)), x_(start_), until_restart_(restart_period(q)) {}

void tarvo_contender::enter() {
  engine_ = &set_up_tarvo(q_, request_);
  engine_->hold(x_.data());
  run(1);
}

void tarvo_contender::leave() {
  engine_->release();
  tear_down_tarvo();
}

void tarvo_contender::run(std::int64_t steps) {
  for (std::int64_t i = 0; i < steps; ++i) {
    // With a period of 3 the fourth step finds the count at -1 and restarts. The new count is 2,
    // as the step about to run is one of the three.
    if (--until_restart_ < 0) {
      engine_->release();
      std::copy(start_.begin(), start_.end(), x_.begin());
      engine_->hold(x_.data());
      until_restart_ = restart_period(q_) - 1;
    }
    const double err = engine_->step();
    if (err > worst_error_) worst_error_ = err;
  }
}

gmp_contender::gmp_contender(std::int32_t q, const mpz_class& start)
    : start_(start), s_(q), period_(restart_period(q)), until_restart_(period_) {
  s_.assign(start_.get_mpz_t());
}

void gmp_contender::run(std::int64_t steps) {
  for (std::int64_t i = 0; i < steps; ++i) {
    if (--until_restart_ < 0) {
      s_.assign(start_.get_mpz_t());
      until_restart_ = period_ - 1;
    }
    s_.step();
  }
}

void fftw_contender::run(std::int64_t steps) {
  for (std::int64_t i = 0; i < steps; ++i) fftw_.run();
}

}  // namespace tarvo_bench
