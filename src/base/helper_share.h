// How many of the runner's helpers take parts, adapted to the machine
// between passes: one fewer after each look (runner.cpp looks every 4 ms,
// at the end of a pass) that finds the process's threads preempted more
// often than there are threads taking parts, one more after calm_looks
// looks that find them preempted less, within 0 .. the helpers there are. A
// helper taken back and held back again within calm_looks looks doubles the
// looks the next one waits for, up to most_calm_looks, so that runs sharing
// their cores do not each take one back every 16 ms only to lose it: with
// the doubling, 15 runs on 15 cores at 2^16 words did 1.01 to 1.12 times
// the steps (median 1.05, 6 pairings), and 4 runs on 4 cores at 2^20 a
// median 1.05 times. Where other work needs some of the cores, a run gives
// them up and goes on on the others, rather than wait, at every join, on a
// thread the system has stopped; K runs on C cores end near C / K threads
// each. A preemption now and then, as any machine has, changes nothing.
// (The bits do not depend on how many threads take the parts.)
#pragma once

#include <cstdint>

namespace tarvo {

constexpr int calm_looks = 4, most_calm_looks = 64;

class helper_share {
 public:
  // After a look that found the process's threads preempted `preempted`
  // times since the one before, while `on` of at most `most` helpers took
  // parts: how many take them from now on.
  std::uint32_t after_look(long preempted, std::uint32_t on, std::uint32_t most);

 private:
  int calm_ = 0, needed_ = calm_looks;
  bool just_added_ = false;
};

}  // namespace tarvo
