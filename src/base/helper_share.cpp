#include "base/helper_share.h"

namespace tarvo {

std::uint32_t helper_share::after_look(long preempted, std::uint32_t on, std::uint32_t most) {
  if (preempted > static_cast<long>(on) + 1) {
    // A helper taken back and held back again before it had stayed: the
    // cores are still wanted, so wait twice as long before the next one.
    if (just_added_ && needed_ < most_calm_looks) needed_ *= 2;
    calm_ = 0;
    just_added_ = false;
    return on > 0 ? on - 1 : 0;
  }
  ++calm_;
  if (just_added_ && calm_ >= calm_looks) {
    just_added_ = false;
    needed_ = calm_looks;
  }
  if (calm_ >= needed_ && on < most) {
    calm_ = 0;
    just_added_ = true;
    return on + 1;
  }
  return on;
}

}  // namespace tarvo
