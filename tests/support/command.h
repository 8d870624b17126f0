// Runs the tarvo command as a separate process and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace tarvo_test {

struct command_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when a signal ended the process
};

// `address_space_limit` in bytes, 0 for none: caps the child's memory so an
// allocation can be made to fail. `process_limit`, 0 for none: the child
// runs under limit_processes (support/limits.h), so that starting a thread
// can be made to fail; status 126 where that limit cannot be set, 127 where
// the command cannot be started.
command_result run_tarvo(const std::vector<std::string>& args,
                         unsigned long long address_space_limit = 0, long process_limit = 0);

std::vector<std::string> lines_of(const std::string& text);

}  // namespace tarvo_test
