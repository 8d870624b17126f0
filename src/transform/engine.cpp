#include "transform/engine.h"

namespace tarvo {

namespace {
bool plain_forced = false;
}

void force_plain_engine(bool on) { plain_forced = on; }

// Only the plain engine exists so far.
engine_kind active_engine() { return engine_kind::plain; }

}  // namespace tarvo
