// Independent parts of a pass at once: the first on the calling thread, the
// others on helper threads that stay for the process, as many as the length
// of the transform and the cores the process may use make worth it; one after
// the other otherwise. The parts must touch disjoint words. Each runs
// exactly the operations it would run alone, so the bits are the same
// either way.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tarvo {
namespace fast {

using part = void (*)(void* context);

struct part_call {
  part work;
  void* context;
};

// How many threads the parts of a pass at this n run on: 1, 2 or 4.
std::int32_t parallel_width();

// Runs calls[0] .. calls[count - 1], count at most 4; with fewer threads than
// parts, each thread takes every parallel_width()-th part in turn.
void run_parts(const part_call* calls, std::int32_t count);

template <class F>
part_call call_of(F& f) {
  return {[](void* context) { (*static_cast<F*>(context))(); }, &f};
}

template <class... F>
void run_together(F&&... f) {
  const part_call calls[] = {call_of(f)...};
  run_parts(calls, sizeof...(F));
}

// f(i) for each i from 0 to count - 1 (count at most 4), as parts.
template <class F>
void run_each(std::int32_t count, F&& f) {
  using function = std::remove_reference_t<F>;
  struct indexed {
    function* f;
    std::int32_t i;
  };
  indexed items[4];
  part_call calls[4];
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

}  // namespace fast
}  // namespace tarvo
