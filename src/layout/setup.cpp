#include "layout/setup.h"

#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "layout/words.h"

namespace tarvo {

void set_up_layout(std::int32_t q) {
  n = transform_length(q);
  nm = n - 1;
  init_fft();
  init_tarvo(q);
}

void release_layout() {
  release_fft();
  release_tarvo();
}

unsigned long long layout_bytes(std::int32_t length) {
  // cn, sn, scrambled and the two weight tables; permute.
  const unsigned long long words = static_cast<unsigned long long>(length);
  return words * (5 * sizeof(double) + sizeof(std::int32_t));
}

}  // namespace tarvo
