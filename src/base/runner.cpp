// The helper threads of run_parts. Each waits for work spinning for a short
// while (a step hands it a part several times, a few hundred microseconds
// apart), then asleep.
#include "transform/fast_parts.h"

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
// machine, where another core may be slow to come, can cost more. Four
// cores were 1.15 to 1.6 times faster than two in one process, 2^15 to 2^21.
constexpr std::int32_t shortest_parallel_length = 1 << 15;
constexpr std::int32_t most_threads = 4;

// A process forked from one with a helper has none: the child runs the parts
// one after the other.
std::atomic<bool> helper_left_behind{false};

std::int32_t usable_cores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return CPU_COUNT(&allowed);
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

// A thread's share of the parts: every width-th from `first`.
struct share {
  const part_call* calls;
  std::int32_t count, first, width;
};

void run_share(void* context) {
  const share& s = *static_cast<const share*>(context);
  for (std::int32_t i = s.first; i < s.count; i += s.width) s.calls[i].work(s.calls[i].context);
}

helper& helper_number(std::int32_t i) {
  static helper* helpers[most_threads - 1] = {};
  if (helpers[i] == nullptr) helpers[i] = new helper;
  return *helpers[i];
}

}  // namespace

std::int32_t parallel_width() {
  static const std::int32_t cores = usable_cores();
  if (cores < 2 || n < shortest_parallel_length || helper_left_behind.load()) return 1;
  if (cores < most_threads) return 2;
  return most_threads;
}

void run_parts(const part_call* calls, std::int32_t count) {
  const std::int32_t width = parallel_width() < count ? parallel_width() : count;
  share shares[most_threads];
  for (std::int32_t t = 0; t < width; ++t) shares[t] = {calls, count, t, width};
  for (std::int32_t t = 1; t < width; ++t) helper_number(t - 1).start(run_share, &shares[t]);
  run_share(&shares[0]);
  for (std::int32_t t = 1; t < width; ++t) helper_number(t - 1).wait();
}

}  // namespace fast
}  // namespace tarvo
