// What the figures were measured on, for the report's header.
#pragma once

#include <string>

namespace tarvo_bench {

struct machine_info {
  std::string cpu_model;  // "unknown" when the system does not say
  unsigned logical_cpus;
};

machine_info this_machine();

}  // namespace tarvo_bench
