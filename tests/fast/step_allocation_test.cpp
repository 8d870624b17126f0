// A step of the fast engine takes nothing from the heap: the room of every
// pass is made at set-up or with the held words, so that a run of days
// cannot run out of memory halfway through, and no step pays for an
// allocation. This program counts every call of operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "engine/engine.h"
#include "fast/plan.h"
#include "support/runs.h"

namespace {

std::atomic<long> allocations{0};

void* counted(std::size_t size) {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* counted_aligned(std::size_t size, std::align_val_t alignment) {
  ++allocations;
  const std::size_t a = static_cast<std::size_t>(alignment);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}

void* or_throw(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return or_throw(counted(size)); }
void* operator new[](std::size_t size) { return or_throw(counted(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new(std::size_t size, std::align_val_t a) { return or_throw(counted_aligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
  return or_throw(counted_aligned(size, a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(size, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Held in the transform's order (2^16 words), on one thread, on four (the
// held pass in line parts) and on eight (in row ranges too).
TEST(FastSteps, TakeNothingFromTheHeap) {
  for (const std::int32_t threads : {1, 4, 8}) {
    tarvo::fast::force_schedule({threads, 0, 0});
    const tarvo_test::run_case c{1257787, false, 0};
    const tarvo::engine& e = tarvo::set_up_run(c.q);
    if (e.kind != tarvo::engine_kind::fast) {
      tarvo::tear_down_run();
      tarvo::fast::force_schedule({});
      GTEST_SKIP() << "the fast engine does not run on this processor";
    }
    ASSERT_TRUE(tarvo::fast::plan.held_in_transform_order);
    tarvo_test::words x = tarvo_test::starting_residue(c);
    e.hold(x.data());
    const long before = allocations.load();
    for (int i = 0; i < 70; ++i) e.step();  // past a checkpoint's copy
    EXPECT_EQ(allocations.load() - before, 0) << threads << " threads";
    e.release();
    tarvo::tear_down_run();
    tarvo::fast::force_schedule({});
  }
}

}  // namespace
