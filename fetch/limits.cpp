/*
 * Keeps one process-wide time limit, 60'000 ms until a store replaces it, in a relaxed atomic that
 * orders no other memory.
 */
#include "fetch/limits.hpp"

#include <atomic>

namespace fetch {
namespace {

std::atomic<long long> time_limit_ms{60'000};

}  // namespace

std::chrono::milliseconds fetch_time_limit() {
  return std::chrono::milliseconds(time_limit_ms.load(std::memory_order_relaxed));
}

void set_fetch_time_limit_for_testing(std::chrono::milliseconds limit) {
  time_limit_ms.store(limit.count(), std::memory_order_relaxed);
}

}  // namespace fetch
