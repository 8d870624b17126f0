// The helper thread of run_pair. It waits for work spinning for a short while
// (a step hands it a part several times, a few hundred microseconds apart),
// then asleep.
#include "transform/fast_pair.h"

#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transform/transform.h"

namespace tarvo {
namespace fast {

namespace {

constexpr int spins_before_sleep = 1 << 16;

// Below this many words handing a part over gains little, and on a shared
// machine, where the second core may be slow to come, can cost more.
constexpr std::int32_t shortest_parallel_length = 1 << 15;

// A process forked from one with a helper has none: the child runs the parts
// one after the other.
std::atomic<bool> helper_left_behind{false};

bool may_use_second_core() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  return CPU_COUNT(&allowed) >= 2;
}

// It stays until the process ends: no part is ever running then, and a
// process may end from any point.
class helper {
 public:
  helper() : thread_([this] { serve(); }) {
    thread_.detach();
    pthread_atfork(nullptr, nullptr, [] { helper_left_behind.store(true); });
  }

  void start(part work, void* context) {
    work_ = work;
    context_ = context;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_one();
  }

  void wait() {
    const unsigned posted = posted_.load(std::memory_order_relaxed);
    while (done_.load(std::memory_order_acquire) != posted) _mm_pause();
  }

 private:
  void serve() {
    unsigned seen = 0;
    for (;;) {
      unsigned posted = posted_.load(std::memory_order_acquire);
      for (int i = 0; posted == seen && i < spins_before_sleep; ++i) {
        _mm_pause();
        posted = posted_.load(std::memory_order_acquire);
      }
      if (posted == seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return posted_.load(std::memory_order_acquire) != seen; });
        posted = posted_.load(std::memory_order_acquire);
      }
      seen = posted;
      work_(context_);
      done_.store(seen, std::memory_order_release);
    }
  }

  part work_ = nullptr;
  void* context_ = nullptr;
  std::atomic<unsigned> posted_{0}, done_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace

void run_parts(part first, void* first_context, part second, void* second_context) {
  static const bool two_cores = may_use_second_core();
  if (!two_cores || n < shortest_parallel_length || helper_left_behind.load()) {
    first(first_context);
    second(second_context);
    return;
  }
  static helper* const other = new helper;
  other->start(second, second_context);
  first(first_context);
  other->wait();
}

}  // namespace fast
}  // namespace tarvo
