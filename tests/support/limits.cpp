/*
 * Sets the soft and hard limits to the same value, so an unprivileged process cannot raise them
 * again.
 */
#include "support/limits.h"

#include <sys/resource.h>
#include <unistd.h>

namespace tarvo_test {

bool limit_processes(long count) {
  constexpr uid_t nobody = 65534;
  // The group goes first: once the user is no longer root, setgid would be refused.
  if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) return false;
  const rlimit limit{static_cast<rlim_t>(count), static_cast<rlim_t>(count)};
  return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

bool limit_address_space(unsigned long long bytes) {
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  rlimit held{};
  return setrlimit(RLIMIT_AS, &limit) == 0 && getrlimit(RLIMIT_AS, &held) == 0 &&
         held.rlim_cur == limit.rlim_cur;
}

}  // namespace tarvo_test
