// The fast engine's vector paths, each in turn, for tests that compare every
// one of them with the plain engine.
#pragma once

#include <ostream>

#include "fast/fast_engine.h"
#include "fast/plan.h"

namespace tarvo_test {

using tarvo::fast::vector_path;

constexpr vector_path every_path[] = {vector_path::avx2, vector_path::avx512};

// f(path) with each path this processor runs forced for the set-ups in f;
// returns how many ran.
template <class F>
int on_every_path(F f) {
  int ran = 0;
  for (const vector_path path : every_path) {
    if (!tarvo::fast::path_runs(path)) continue;
    tarvo::fast::force_vector_path(path);
    f(path);
    tarvo::fast::force_default_path();
    ++ran;
  }
  return ran;
}

}  // namespace tarvo_test

namespace tarvo {
namespace fast {
inline std::ostream& operator<<(std::ostream& out, vector_path path) { return out << path_name(path); }
}  // namespace fast
}  // namespace tarvo
