#include "support/runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

#include "engine/engine.h"
#include "layout/words.h"

namespace tarvo_test {

std::uint64_t bits_of(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

int first_difference(const words& a, const words& b) {
  for (std::size_t j = 0; j < a.size(); ++j) {
    if (bits_of(a[j]) != bits_of(b[j])) return static_cast<int>(j);
  }
  return -1;
}

words random_residue(std::mt19937_64& rng) {
  words x(tarvo::n);
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const auto half = static_cast<std::int64_t>(tarvo::word_base(j, r) * 0.5);
    x[j] = static_cast<double>(std::uniform_int_distribution<std::int64_t>(-half, half)(rng));
    r = (r + tarvo::b) & tarvo::nm;
  }
  return x;
}

namespace {

double half_base(std::int32_t j) {
  return tarvo::word_base(j, static_cast<std::int32_t>((static_cast<std::int64_t>(tarvo::b) * j) &
                                                       tarvo::nm)) *
         0.5;
}

}  // namespace

words residue_with_edge_words(std::mt19937_64& rng) {
  words x = random_residue(rng);
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    if (j < 3 || j >= tarvo::n - 3 || j % 61 == 0) x[j] = rng() % 2 ? half_base(j) : -half_base(j);
  }
  return x;
}

words residue_at_the_edge(int sign) {
  words x(tarvo::n);
  for (std::int32_t j = 0; j < tarvo::n; ++j) x[j] = sign * half_base(j);
  return x;
}

std::ostream& operator<<(std::ostream& out, const run_case& c) {
  return out << "q=" << c.q << (c.from_four ? " from 4, " : " from random, ") << c.steps
             << " steps";
}

words starting_residue(const run_case& c) {
  words x(tarvo::n, 0.0);
  if (c.from_four) {
    x[0] = 4.0;
  } else {
    std::mt19937_64 rng(static_cast<std::uint64_t>(c.q));
    x = random_residue(rng);
  }
  return x;
}

run_record record_engine_run(const run_case& c, const tarvo::engine& e,
                             const std::function<void(int)>& before_step) {
  words x = starting_residue(c);
  run_record record;
  e.hold(x.data());
  const int steps = c.steps ? c.steps : c.q - 2;
  for (int i = 0; i < steps; ++i) {
    if (before_step) before_step(i);
    const double err = e.step();
    words now(tarvo::n);
    e.read(now.data());
    record.errors.push_back(err);
    record.residues.push_back(now);
    if (!(err < 0.5)) break;
  }
  e.release();
  EXPECT_EQ(first_difference(x, record.residues.back()), -1) << c << ": released words";
  return record;
}

const run_record& plain_run(const run_case& c) {
  static std::map<std::tuple<std::int32_t, bool, int>, run_record> done;
  const auto key = std::make_tuple(c.q, c.from_four, c.steps);
  auto found = done.find(key);
  if (found == done.end()) {
    tarvo::force_plain_engine(true);
    const tarvo::engine& e = tarvo::set_up_run(c.q);
    found = done.emplace(key, record_engine_run(c, e)).first;
    tarvo::tear_down_run();
    tarvo::force_plain_engine(false);
  }
  return found->second;
}

run_record record_run(const run_case& c, const std::function<double(double*)>& step) {
  words x = starting_residue(c);
  run_record record;
  const int steps = c.steps ? c.steps : c.q - 2;
  for (int i = 0; i < steps; ++i) {
    const double err = step(x.data());
    x[0] -= 2.0;
    record.errors.push_back(err);
    record.residues.push_back(x);
    if (!(err < 0.5)) break;
  }
  return record;
}

void expect_same_run(const run_record& got, const run_record& plain) {
  ASSERT_EQ(got.errors.size(), plain.errors.size());
  for (std::size_t i = 0; i < plain.errors.size(); ++i) {
    ASSERT_EQ(bits_of(got.errors[i]), bits_of(plain.errors[i]))
        << "step " << i + 1 << ": " << got.errors[i] << " vs " << plain.errors[i];
    ASSERT_EQ(first_difference(got.residues[i], plain.residues[i]), -1) << "step " << i + 1;
  }
}

bool fast_engine_chosen() {
  const bool fast = tarvo::set_up_run(5).kind == tarvo::engine_kind::fast;
  tarvo::tear_down_run();
  return fast;
}

}  // namespace tarvo_test
