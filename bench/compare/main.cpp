// compare: one Lucas-Lehmer step of tarvo against GMP and an FFTW round trip
// at the same transform length, timed side by side in one run.
#include <cstdio>
#include <vector>

#include "compare/machine.h"
#include "compare/measure.h"
#include "compare/options.h"
#include "compare/report.h"

namespace {

constexpr int bad_input_status = 2;
constexpr int refused_status = 3;

}  // namespace

int main(int argc, char** argv) {
  tarvo_bench::compare_options options;
  if (!tarvo_bench::parse_options(argc, argv, &options)) return bad_input_status;

  const tarvo_bench::run_description run{tarvo_bench::this_machine(), options.min_seconds, options.check_steps};
  if (!options.json) tarvo_bench::print_table_header(run, stdout);
  std::vector<tarvo_bench::exponent_row> rows;
  bool all_complete = true;
  for (const std::int32_t q : options.exponents) {
    rows.push_back(tarvo_bench::measure_exponent(q, options.min_seconds, options.check_steps));
    all_complete = all_complete && rows.back().complete();
    if (!options.json) tarvo_bench::print_table_row(rows.back(), stdout);
  }
  if (options.json) tarvo_bench::print_json(run, rows, stdout);
  if (!all_complete) std::fprintf(stderr, "compare: some figures were refused (see the notes)\n");
  return all_complete ? 0 : refused_status;
}
