// The command: the arguments, then the test run.
#include "driver/run.h"

#include <cstdio>
#include <string>

#include "base/checks.h"
#include "driver/exponent.h"
#include "driver/options.h"
#include "driver/output.h"
#include "driver/self_test.h"
#include "driver/shown_argument.h"
#include "driver/test_run.h"

#ifndef TARVO_VERSION
#define TARVO_VERSION "unknown"
#endif

namespace tarvo {

namespace {

// The usage names no option: after a refused argument a third line says
// where they are listed. A bare `tarvo` shows the usage alone.
void show_usage_after_refusal() {
  showusage();
  std::fprintf(stderr, "Try 'tarvo --help' for the options and exit statuses.\n");
}

int refuse_arguments(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  show_usage_after_refusal();
  return bad_input_status;
}

// After --help or --version: whether the text reached standard output.
int finish_text_output() {
  if (const int error = flush_output()) {
    report_output_failure(error);
    return output_failed_status;
  }
  return 0;
}

// --self-test [long]: its word where q would stand, and nothing else.
int run_self_test_command(const command_line& line) {
  const bool long_test = line.exponent != nullptr && std::string(line.exponent) == "long";
  if (line.exponent != nullptr && !long_test) {
    return refuse_arguments("tarvo: --self-test takes no exponent; its one word is long, not " +
                            shown_argument(line.exponent));
  }
  if (line.quiet) return refuse_arguments("tarvo: --self-test takes one word at most (long)");
  if (line.checkpoint != nullptr || line.res64 || line.progress_every != 0 || line.threads != 0 ||
      line.checkpoint_every != command_line{}.checkpoint_every) {
    return refuse_arguments("tarvo: --self-test takes no other option");
  }
  return run_self_test(long_test);
}

}  // namespace

void showusage() {
  std::fprintf(stderr, "Usage:  tarvo q [QUIET]\n");
  std::fprintf(stderr, "       q=Mersenne exponent (>4)\n");
}

int run(int argc, char** argv) {
  if (argc < 2) {
    showusage();
    return 0;
  }
  command_line line;
  const parse_result parsed = parse_command_line(argc, argv, &line);
  if (!parsed.ok) return refuse_arguments(parsed.message);
  if (line.help) {
    show_help();
    return finish_text_output();
  }
  if (line.version) {
    print("tarvo %s\n", TARVO_VERSION);
    return finish_text_output();
  }
  if (line.self_test) return run_self_test_command(line);
  const exponent_reading reading = read_exponent(line.exponent);
  if (reading.status != exponent_status::ok) {
    report_bad_exponent(line.exponent, reading.status);
    show_usage_after_refusal();
    return bad_input_status;
  }
  const run_settings settings{reading.q,       !line.quiet,
                              line.checkpoint, line.checkpoint_every,
                              line.res64,      choose_status_line(line.progress_every, line.quiet),
                              line.threads};
  return run_test(settings);
}

}  // namespace tarvo
