#include "engine/engine.h"

#include "base/cpu.h"
#include "base/memory.h"
#include "layout/setup.h"
#include "layout/sizing.h"
#include "plain/plain_engine.h"
#if defined(TARVO_FAST_ENGINE)
#include "fast/fast_engine.h"
#endif

namespace tarvo {

namespace {

bool plain_forced = false;

const engine plain_engine = {engine_kind::plain, "plain",     plain::bytes_needed,
                             plain::set_up,      plain::tear_down, plain::hold,
                             plain::step,        plain::square_and_subtract,
                             plain::read,        plain::release,
                             plain::multiply,    plain::multiply_held};

#if defined(TARVO_FAST_ENGINE)
const engine fast_engine = {engine_kind::fast, "fast",     fast::bytes_needed,
                            fast::set_up,      fast::tear_down, fast::hold,
                            fast::step,        fast::square_and_subtract,
                            fast::read,        fast::release,
                            fast::multiply,    fast::multiply_held};
#endif

// Built for x86-64 alone; elsewhere the plain engine runs.
const engine& choose() {
#if defined(TARVO_FAST_ENGINE)
  if (!plain_forced && cpu_has_avx2_bmi2()) return fast_engine;
#endif
  return plain_engine;
}

const engine* chosen = nullptr;

}  // namespace

void force_plain_engine(bool on) { plain_forced = on; }

void ask_for_threads(std::int32_t threads) {
#if defined(TARVO_FAST_ENGINE)
  fast::ask_for_threads(threads);
#else
  (void)threads;
#endif
}

const engine& set_up_run(std::int32_t q, int residue_arrays) {
  const engine& e = choose();
  const std::int32_t length = transform_length(q);
  const unsigned long long residue =
      static_cast<unsigned long long>(residue_arrays) * static_cast<unsigned long long>(length) *
      sizeof(double);
  expect_to_need(residue + layout_bytes(length) + e.bytes_needed(length), length);
  set_up_layout(q);
  e.set_up();
  chosen = &e;
  return e;
}

void tear_down_run() {
  if (chosen != nullptr) chosen->tear_down();
  chosen = nullptr;
  release_layout();
}

}  // namespace tarvo
