#include "transform/engine.h"

namespace tarvo {

namespace {
bool plain_forced = false;
}

void force_plain_engine(bool on) { plain_forced = on; }

// The fast kernels need AVX2; elsewhere the plain engine runs.
engine_kind active_engine() {
  if (plain_forced) return engine_kind::plain;
  return __builtin_cpu_supports("avx2") ? engine_kind::fast : engine_kind::plain;
}

}  // namespace tarvo
