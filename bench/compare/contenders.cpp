#include "compare/contenders.h"

#include <algorithm>
#include <utility>

#include "engine/engine.h"

namespace tarvo_bench {

const tarvo::engine& set_up_tarvo(std::int32_t q, bool plain) {
  tarvo::force_plain_engine(plain);
  return tarvo::set_up_run(q);
}

void tear_down_tarvo() {
  tarvo::tear_down_run();
  tarvo::force_plain_engine(false);
}

std::int64_t restart_period(std::int32_t q) { return q / 4 > 1 ? q / 4 : 1; }

tarvo_contender::tarvo_contender(std::int32_t q, bool plain, std::vector<double> start_words)
    : q_(q), plain_(plain), start_(std::move(start_words)), x_(start_), until_restart_(restart_period(q)) {}

void tarvo_contender::enter() {
  engine_ = &set_up_tarvo(q_, plain_);
  engine_->hold(x_.data());
  run(1);
}

void tarvo_contender::leave() {
  engine_->release();
  tear_down_tarvo();
}

void tarvo_contender::run(std::int64_t steps) {
  for (std::int64_t i = 0; i < steps; ++i) {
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
