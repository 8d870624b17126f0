// The comparison as a table for people or as JSON for programs. Refused
// figures print as "refused" (null in JSON) with their reason.
#pragma once

#include <cstdio>
#include <vector>

#include "compare/machine.h"
#include "compare/measure.h"

namespace tarvo_bench {

struct run_description {
  machine_info machine;
  double min_seconds;
  int check_steps;
};

// The table is printed row by row, as the rows are measured.
void print_table_header(const run_description& run, std::FILE* out);
void print_table_row(const exponent_row& row, std::FILE* out);

void print_json(const run_description& run, const std::vector<exponent_row>& rows, std::FILE* out);

}  // namespace tarvo_bench
