// What the fast engine does at the current transform length, decided once by
// its set-up (fast_engine.cpp) and only read afterwards. The thresholds are
// here, with what set them; why each path keeps the plain bits is in
// DESIGN.md.
#pragma once

#include <cstdint>

namespace tarvo {
namespace fast {

// From this many words on the steps hold the residue in the transform's
// order (DESIGN.md, "The held residue"). Below it the held pass's fixed costs
// outweighed what it spares: 7% slower at 2^12 in one process.
constexpr std::int32_t held_length = 1 << 14;

// From this many words on the passes run in parts on several threads. Below
// it handing a part over gains little, and on a shared machine, where another
// core may be slow to come, can cost more. Four threads were 1.15 to 1.6
// times faster than two in one process, from 2^15 to 2^21 words.
constexpr std::int32_t parallel_length = 1 << 15;
constexpr std::int32_t most_threads = 4;

struct length_plan {
  // The transforms in vector lanes, from smallest_fast_length words on
  // (transform/tables.h); shorter ones are the plain transforms.
  bool transform_in_lanes = false;
  // The residue held in the transform's order between steps.
  bool held_in_transform_order = false;
};

extern length_plan plan;

}  // namespace fast
}  // namespace tarvo
