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

}  // namespace fast
}  // namespace tarvo
