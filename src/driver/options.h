// The command line: `tarvo q [QUIET] [options]`. An argument that begins
// with "--", or with "-" and a letter, is an option wherever it stands, up to
// a "--", which ends the options; the others keep their places (the first is
// q, any second silences the progress lines).
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

struct command_line {
  const char* exponent = nullptr;  // the first argument that is no option
  bool quiet = false;              // a second one was given
  bool any_option = false;
  bool help = false;
  bool version = false;
  const char* checkpoint = nullptr;  // --checkpoint FILE
  std::int32_t checkpoint_every = 600;
  bool res64 = false;
  std::int32_t progress_every = 0;  // 0: no --progress
  std::int32_t threads = 0;         // 0: no --threads
  bool self_test = false;           // --self-test; `exponent` holds its word
};

struct parse_result {
  bool ok;
  std::string message;  // one line, when not ok
};

parse_result parse_command_line(int argc, char** argv, command_line* line);

// The --help text, on standard output.
void show_help();

}  // namespace tarvo
