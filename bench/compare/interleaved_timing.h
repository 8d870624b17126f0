// Median time per step of several contenders, measured in rounds: every
// round times one batch of each, in an order that rotates from round to
// round, so a slow spell of a shared machine falls on all of them alike.
#pragma once

#include <vector>

#include "compare/contenders.h"

namespace tarvo_bench {

struct timing_plan {
  double min_seconds;   // timed per contender, at least
  int min_rounds = 15;  // samples per median, at least
  int max_rounds = 1000;
};

std::vector<double> median_step_seconds(const std::vector<contender*>& contenders, const timing_plan& plan);

}  // namespace tarvo_bench
