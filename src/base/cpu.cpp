/*
 * Answers what the processor supports and how many cores the process may keep busy, asking the
 * system on the first call and keeping the answer in a function-local static. The core count
 * starts from the affinity mask and is lowered by a smaller control group quota. For the quota,
 * the group's path is taken from /proc/self/cgroup, the directories from it up to the root are
 * read, and each text goes through cores_in_quota. Along that path 0 means no quota, so a file
 * that cannot be opened leaves the affinity count as it is.
 */
#include "base/cpu.h"

#include <sched.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <fstream>
#include <sstream>

namespace tarvo {

namespace {

#if defined(__x86_64__)
// PREFETCHW, from the extended leaf's ECX: not every compiler's
// __builtin_cpu_supports knows it by name.
bool cpu_has_prefetchw() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
}
#endif

// Falls back to 1 where the call fails or the mask counts as empty, so usable_cores never returns
// less than 1.
std::int32_t cores_in_affinity() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const int count = CPU_COUNT(&allowed);
  return count > 0 ? count : 1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The stream is false here where the file did not open; the caller then gets empty text, which
  // parses as no quota.
  return in ? text.str() : std::string();
}

// The control group of this process for the CPU controller, from
// /proc/self/cgroup: the unified hierarchy's ("0::/path") or the older cpu
// controller's ("N:cpu,cpuacct:/path"); empty where there is none.
std::string cgroup_path(bool unified) {
  std::istringstream lines(read_file("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    // The added commas make the search match whole names: "cpu,cpuacct" becomes ",cpu,cpuacct,"
    // and matches, ",cpuset," does not, and the unified hierarchy's empty list becomes ",,".
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const bool match = unified ? controllers == ",," : controllers.find(",cpu,") != std::string::npos;
    if (match) return line.substr(second + 1);
  }
  return std::string();
}

// The quota of the group and of every group above it, the smallest that
// binds; 0 for none.
std::int32_t smallest_quota(const std::string& root, std::string path, bool unified) {
  std::int32_t cores = 0;
  for (;;) {
    const std::string dir = root + path;
    const std::string text = unified ? read_file(dir + "/cpu.max")
                                     : read_file(dir + "/cpu.cfs_quota_us") + " " +
                                           read_file(dir + "/cpu.cfs_period_us");
    const std::int32_t here = cores_in_quota(text);
    if (here > 0 && (cores == 0 || here < cores)) cores = here;
    // Goes up one level a turn: "/a/b", then "/a", then the empty path, which reads the root
    // itself and ends the loop.
    const std::size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos) break;
    path.erase(slash);
  }
  return cores;
}

std::int32_t cores_in_cgroup_quota() {
  const std::string unified = cgroup_path(true);
  std::int32_t cores = unified.empty() ? 0 : smallest_quota("/sys/fs/cgroup", unified, true);
  const std::string older = cgroup_path(false);
  if (!older.empty()) {
    const std::int32_t here = smallest_quota("/sys/fs/cgroup/cpu", older, false);
    // Both hierarchies may be mounted at once, so the smaller quota found counts.
    if (here > 0 && (cores == 0 || here < cores)) cores = here;
  }
  return cores;
}

}  // namespace

bool cpu_has_avx2_bmi2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx512() {
#if defined(__x86_64__)
  static const bool has = cpu_has_avx2_bmi2() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
                          cpu_has_prefetchw();
  return has;
#else
  return false;
#endif
}

std::int32_t cores_in_quota(const std::string& quota_and_period) {
  std::istringstream in(quota_and_period);
  std::string quota;
  long long period = 0;
  // The quota is read as a word first because it may be "max"; the older form's -1 passes here and
  // is turned into 0 below.
  if (!(in >> quota >> period) || period <= 0 || quota == "max") return 0;
  long long microseconds = 0;
  std::istringstream number(quota);
  if (!(number >> microseconds) || microseconds <= 0) return 0;
  // Rounds up: 150000 over a period of 100000 gives 2 cores. The cap below keeps the result within
  // 32 bits.
  const long long cores = (microseconds + period - 1) / period;
  return cores > 1 << 20 ? 1 << 20 : static_cast<std::int32_t>(cores);
}

std::int32_t usable_cores() {
  static const std::int32_t cores = [] {
    const std::int32_t affinity = cores_in_affinity();
    const std::int32_t quota = cores_in_cgroup_quota();
    return quota > 0 && quota < affinity ? quota : affinity;
  }();
  return cores;
}

}  // namespace tarvo
