// The whole runs that the schedule tests repeat on the fast engine, and whose
// plain runs a fixture records once for all of them (plain_digests.cpp).
#pragma once

#include "support/runs.h"

namespace tarvo_test {

// From 2^15 to 2^20 words: from 4, where the residue is sparse, and from
// full residues; b = 0 at 2^18 (4194304 = 16 * 2^18).
inline const run_case schedule_runs[] = {
    {335897, true, 300}, {400000, false, 300}, {700001, false, 300}, {1300021, false, 100},
    {4194304, false, 40}, {5000011, false, 30},  {19000037, false, 12},
};

}  // namespace tarvo_test
