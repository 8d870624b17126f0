// What the micro-benchmarks share: the tables for one length on one engine,
// a residue as the recurrence leaves it, and the lengths they run at.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace tarvo_bench {

// The tables for length n on the plain engine or the one tarvo picks, set up
// for the largest exponent n serves, and torn down at the end.
class tables_for {
 public:
  tables_for(std::int32_t length, bool plain);
  // Length and engine from the benchmark's arguments (n, plain).
  explicit tables_for(const benchmark::State& state);
  ~tables_for();
  const tarvo::engine& engine() const { return engine_; }
  bool plain() const { return engine_.kind == tarvo::engine_kind::plain; }
  tables_for(const tables_for&) = delete;
  tables_for& operator=(const tables_for&) = delete;

 private:
  const tarvo::engine& engine_;
};

// Balanced words drawn uniformly from each word's range.
std::vector<double> random_balanced_words(std::uint64_t seed);

// n from 2^10 to 2^22, each on both engines (arguments n, plain).
void lengths_and_engines(benchmark::internal::Benchmark* b);

}  // namespace tarvo_bench
