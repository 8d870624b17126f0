// What the micro-benchmarks share: the tables for one length on one engine,
// a residue as the recurrence leaves it, and the lengths they run at.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "balanced_random.h"
#include "engine/engine.h"

namespace tarvo_bench {

// The engines a benchmark runs on (its argument `engine`): the one tarvo
// picks, the plain one, and the fast one on its AVX2 path, which on a
// processor with AVX-512 is not the one it picks.
enum class engine_choice { picked = 0, plain = 1, fast_avx2 = 2 };

// The tables for length n on the engine asked for, set up for the largest
// exponent n serves, and torn down at the end.
class tables_for {
 public:
  tables_for(std::int32_t length, engine_choice choice);
  // Length and engine from the benchmark's arguments (n, engine).
  explicit tables_for(const benchmark::State& state);
  ~tables_for();
  const tarvo::engine& engine() const { return engine_; }
  bool plain() const { return engine_.kind == tarvo::engine_kind::plain; }
  tables_for(const tables_for&) = delete;
  tables_for& operator=(const tables_for&) = delete;

 private:
  const tarvo::engine& engine_;
};

// n from 2^10 to 2^22, each on every engine_choice (arguments n, engine).
void lengths_and_engines(benchmark::internal::Benchmark* b);

}  // namespace tarvo_bench
