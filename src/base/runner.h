// Independent parts of a pass at once, on the calling thread and on helper
// threads that stay for the process. The parts are taken one at a time from
// a shared counter, so a thread whose core is busy with something else
// simply takes fewer; a thread with nothing to take waits a bounded time,
// spinning, then sleeps; and where the system preempts the process's
// threads, fewer helpers take parts until it stops. The rules for the parts
// are in src/fast/DESIGN.md ("Parts and threads"): disjoint words, the same
// operations as alone, no call of the runner and no end of the process from
// inside a part.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tarvo {

// Part `index` of a pass, run by thread `thread` (0 the calling one, up to
// thread_count() - 1), so that a part may use room of its thread's own.
using part = void (*)(void* context, std::int32_t index, std::int32_t thread);

// Asks for `threads` threads (at least 1, the calling one included) to run
// the parts of later passes on: helpers are started as needed and stay for
// the process. Where the system refuses a thread, the parts run on those
// there are, down to the calling thread alone. Returns how many threads the
// parts now run on. Not while a pass runs.
std::int32_t set_thread_count(std::int32_t threads);

// How many threads the parts of a pass run on: 1 in a process forked from
// one with helpers, which has none.
std::int32_t thread_count();

// How many of them take the parts of the next pass: fewer where the system
// preempts the process's threads (runner.cpp), down to the calling thread
// alone. A pass that runs faster cut otherwise on one thread may ask before
// it cuts itself; it gets the same bits either way.
std::int32_t threads_taking_parts();

// For the tests: exactly `helpers` helpers (at most thread_count() - 1) take
// the parts from now on, whatever the system does; -1 to adapt again.
void fix_helpers_taking_parts(std::int32_t helpers);

// work(context, i) once for each i in [0, count), on the threads there are;
// returns when all are done. The parts are taken in the order of their
// index: put the longest first.
void run_parts(part work, void* context, std::int32_t count);

// As run_parts, but parts [0, first) all end before any from `first` on
// begins: one join where two passes would take two. A thread that takes a
// later part while the first ones still run waits for them, spinning; they
// were all taken before it, so they are running (DESIGN.md, "Parts and
// threads").
void run_parts_after(part work, void* context, std::int32_t first, std::int32_t count);

namespace runner_detail {
template <class F>
void call_part(void* context, std::int32_t i, std::int32_t thread) {
  F& g = *static_cast<F*>(context);
  if constexpr (std::is_invocable_v<F&, std::int32_t, std::int32_t>) {
    g(i, thread);
  } else {
    g(i);
  }
}
template <class F>
void* context_of(F& f) {
  return const_cast<void*>(static_cast<const void*>(&f));
}
}  // namespace runner_detail

// f(i), or f(i, thread), for each i in [0, count), as parts.
template <class F>
void run_each(std::int32_t count, F&& f) {
  using function = std::remove_reference_t<F>;
  run_parts(runner_detail::call_part<function>, runner_detail::context_of(f), count);
}

// The same, f(i) for every i below `first` ending before any other begins.
template <class F>
void run_each_after(std::int32_t first, std::int32_t count, F&& f) {
  using function = std::remove_reference_t<F>;
  run_parts_after(runner_detail::call_part<function>, runner_detail::context_of(f), first, count);
}

}  // namespace tarvo
