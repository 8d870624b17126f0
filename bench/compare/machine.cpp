/*
 * Takes the processor's name from Linux's /proc/cpuinfo and the CPU count from the standard
 * library, which gives 0 when it cannot tell.
 */
#include "compare/machine.h"

#include <fstream>
#include <thread>

namespace tarvo_bench {

namespace {

std::string cpu_model_from_cpuinfo() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // Searching back from position 0 matches only a prefix.
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    const std::size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string("unknown") : line.substr(start);
  }
  return "unknown";
}

}  // namespace

machine_info this_machine() { return {cpu_model_from_cpuinfo(), std::thread::hardware_concurrency()}; }

}  // namespace tarvo_bench
