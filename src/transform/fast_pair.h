// Two independent parts of a pass at once: the first on the calling thread,
// the second on a helper thread that stays for the process, where the
// process may run on a second core; one after the other otherwise. The parts
// must touch disjoint words. Each runs exactly the operations it would run
// alone, so the bits are the same either way.
#pragma once

#include <type_traits>

namespace tarvo {
namespace fast {

using part = void (*)(void* context);

void run_parts(part first, void* first_context, part second, void* second_context);

template <class First, class Second>
void run_pair(First&& first, Second&& second) {
  auto call = [](void* f) { (*static_cast<std::remove_reference_t<First>*>(f))(); };
  auto call_second = [](void* f) { (*static_cast<std::remove_reference_t<Second>*>(f))(); };
  run_parts(call, &first, call_second, &second);
}

}  // namespace fast
}  // namespace tarvo
