// Independent parts of a pass at once: the first on the calling thread, the
// others on helper threads that stay for the process; one after the other
// where there are none. The rules for the parts are in src/fast/DESIGN.md
// ("Parts"): disjoint words, the same operations as alone, no call of the
// runner and no end of the process from inside a part.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/checks.h"

namespace tarvo {

using part = void (*)(void* context);

struct part_call {
  part work;
  void* context;
};

// The most parts one call takes.
constexpr std::int32_t most_parts = 4;

// Asks for `threads` threads (1 to most_parts) to run the parts of each
// later pass on, the calling one included: helpers are started as needed
// and stay for the process. Where the system refuses a thread, the parts
// run on those there are, down to the calling thread alone. Returns how many
// threads the parts now run on.
std::int32_t set_parallel_width(std::int32_t threads);

// How many threads the parts of a pass run on: 1 in a process forked from
// one with helpers, which has none.
std::int32_t parallel_width();

// Runs calls[0] .. calls[count - 1], count at most most_parts; with fewer
// threads than parts, each thread takes every parallel_width()-th part in
// turn.
void run_parts(const part_call* calls, std::int32_t count);

template <class F>
part_call call_of(F& f) {
  return {[](void* context) { (*static_cast<F*>(context))(); }, &f};
}

template <class... F>
void run_together(F&&... f) {
  static_assert(sizeof...(F) <= most_parts, "one call takes at most most_parts parts");
  const part_call calls[] = {call_of(f)...};
  run_parts(calls, sizeof...(F));
}

// f(i) for each i from 0 to count - 1, as parts.
template <class F>
void run_each(std::int32_t count, F&& f) {
  TARVO_ASSERT(count >= 1 && count <= most_parts, "count>=1&&count<=most_parts");
  using function = std::remove_reference_t<F>;
  struct indexed {
    function* f;
    std::int32_t i;
  };
  indexed items[most_parts];
  part_call calls[most_parts];
  for (std::int32_t i = 0; i < count; ++i) {
    items[i] = {&f, i};
    calls[i] = {[](void* context) {
                  const indexed& item = *static_cast<const indexed*>(context);
                  (*item.f)(item.i);
                },
                &items[i]};
  }
  run_parts(calls, count);
}

// f(from, to) over the four quarters of [0, count), as parts.
template <class F>
void run_in_quarters(std::int32_t count, F&& f) {
  run_each(4, [&](std::int32_t i) { f(i * count / 4, (i + 1) * count / 4); });
}

}  // namespace tarvo
